/* A host built against an installed quorlix: parses a short text and checks
 * the root record. */
#include <quorlix.h>
#include <stdio.h>

int main(void) {
  static const uint16_t text[] = {'\\', 'e', 'm', 'p', 'h', '{', 'x', '}'};
  QuorlixTree* tree = NULL;
  const QuorlixNode* nodes;
  uint32_t count = 0;
  if (quorlix_parse_utf16(text, sizeof text / sizeof text[0], &tree) != QUORLIX_OK) {
    fprintf(stderr, "consumer: parse failed\n");
    return 1;
  }
  nodes = quorlix_tree_nodes(tree, &count);
  if (count < 1 || nodes[0].kind != QUORLIX_KIND_ROOT || nodes[0].end != 8) {
    fprintf(stderr, "consumer: unexpected root record\n");
    return 1;
  }
  quorlix_tree_free(tree);
  printf("consumer: ok (%u records)\n", (unsigned)count);
  return 0;
}
