/* A small C99 host: parses a text through the shared library and checks what
 * a C program can rely on. */
#include <quorlix.h>
#include <stdio.h>
#include <string.h>

/* Counts failed checks instead of stopping at the first one; main turns a nonzero count into exit
   status 1. */
static int failures = 0;

/* The do/while (0) shell makes the macro a single statement, so it can be the unbraced body of the
   for loop in main. */
#define EXPECT(condition)                                           \
  do {                                                              \
    if (!(condition)) {                                             \
      fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #condition); \
      ++failures;                                                   \
    }                                                               \
  } while (0)

int main(void) {
  static const uint16_t text[] = {'a', 'b', ' ', 'c', 'd'};
  QuorlixTree* tree = NULL;
  const QuorlixNode* nodes;
  const QuorlixDiagnostic* diagnostics;
  QuorlixCompletion* completion = NULL;
  uint32_t count = 99;
  uint32_t i;

  EXPECT(quorlix_parse_utf16(text, 5, NULL) == QUORLIX_INVALID_ARGUMENT);
  EXPECT(quorlix_parse_utf16(NULL, 5, &tree) == QUORLIX_INVALID_ARGUMENT);
  EXPECT(quorlix_parse_utf16(text, 5, &tree) == QUORLIX_OK);
  EXPECT(tree != NULL);

  nodes = quorlix_tree_nodes(tree, &count);
  EXPECT(nodes != NULL);
  EXPECT(count >= 2);
  EXPECT(nodes[0].kind == QUORLIX_KIND_ROOT);
  EXPECT(nodes[0].element_class == QUORLIX_ELEMENT_NODE);
  /* Five UTF-16 units give the root the range 0 to 5, the end being exclusive. */
  EXPECT(nodes[0].start == 0 && nodes[0].end == 5);
  EXPECT(nodes[0].parent == QUORLIX_NO_INDEX);
  /* Parents come before their children, so a host can process the array in one forward pass. */
  for (i = 1; i < count; ++i) EXPECT(nodes[i].parent < i);

  diagnostics = quorlix_tree_diagnostics(tree, &count);
  /* Even with zero diagnostics the pointer is not null; a host has to look at the count. */
  EXPECT(diagnostics != NULL);
  EXPECT(count == 0);

  /* Offset 2 lies right after "ab", before the space. */
  EXPECT(quorlix_tree_complete(tree, 2, &completion) == QUORLIX_OK);
  EXPECT(completion != NULL);
  (void)quorlix_completion_candidates(completion, &count);
  quorlix_completion_free(completion);

  quorlix_tree_free(tree);
  EXPECT(quorlix_tree_nodes(NULL, &count) == NULL && count == 0);
  quorlix_tree_free(NULL);
  quorlix_completion_free(NULL);

  if (failures == 0) printf("c host: ok\n");
  return failures == 0 ? 0 : 1;
}
