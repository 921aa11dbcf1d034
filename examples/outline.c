/* outline: a small host of the quorlix C interface.
 *
 *   outline FILE [--complete LINE:COLUMN]
 *
 * Reads FILE (UTF-8), converts it to UTF-16 as an editor holds its text,
 * parses it and prints the syntax tree as an indented outline of the node
 * records (kind, element class, range, and the text of each token), then the
 * diagnostics. With --complete it also prints the completion candidates at
 * LINE:COLUMN. Lines and columns are 1-based; columns count UTF-16 code
 * units, as the library's offsets do. Uses nothing but include/quorlix.h and
 * the C standard library. */
#include <quorlix.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char* const kind_names[] = {
    "ControlWord", "ControlSymbol", "LBrace", "RBrace", "LBracket", "RBracket", "Dollar",
    "Ampersand", "Hash", "Caret", "Underscore", "Tilde", "Comment", "Whitespace", "Newline",
    "Word", "InlineVerbatim", "VerbatimBody", "DtxPercent", "DtxGuard", "Reserved20",
    "BraceGroup", "BracketGroup", "Reserved23", "Command", "Environment", "Begin", "End",
    "EnvironmentName", "InlineMath", "DisplayMath", "MathBody", "Scripted", "Subscript",
    "Superscript", "LeftRight", "Paragraph", "LeadingComments", "Reserved38", "LineBreak",
    "Root"};

static const char* const candidate_kind_names[] = {
    "command", "environment", "label", "package", "color", "color model", "TikZ library",
    "argument value"};

/* Snippets hold line feeds and tabs; shown escaped, one candidate a line. */
static void print_escaped(const uint8_t* text, uint32_t len) {
  uint32_t i;
  for (i = 0; i < len; ++i) {
    if (text[i] == '\n') {
      fputs("\\n", stdout);
    } else if (text[i] == '\t') {
      fputs("\\t", stdout);
    } else {
      putchar(text[i]);
    }
  }
}

static const char* kind_name(uint16_t kind) {
  return kind < sizeof kind_names / sizeof kind_names[0] ? kind_names[kind] : "?";
}

static const char* class_name(uint16_t element_class) {
  switch (element_class) {
    case QUORLIX_ELEMENT_NODE: return "node";
    case QUORLIX_ELEMENT_TOKEN: return "token";
    case QUORLIX_ELEMENT_TRIVIA: return "trivia";
    default: return "?";
  }
}

/* The document as the host keeps it: its UTF-8 bytes, its UTF-16 units, the
 * byte offset of every UTF-16 offset, and where each line starts. */
typedef struct Document {
  unsigned char* bytes;
  size_t byte_len;
  uint16_t* units;
  size_t unit_len;
  size_t* byte_at; /* unit_len + 1 entries */
  size_t* line_starts;
  size_t line_count;
} Document;

static void* checked(void* p) {
  if (p == NULL) {
    fputs("outline: out of memory\n", stderr);
    exit(1);
  }
  return p;
}

static int read_file(const char* path, Document* doc) {
  FILE* f = fopen(path, "rb");
  size_t cap = 1 << 16;
  size_t n;
  if (f == NULL) return 0;
  doc->bytes = checked(malloc(cap));
  doc->byte_len = 0;
  while ((n = fread(doc->bytes + doc->byte_len, 1, cap - doc->byte_len, f)) > 0) {
    doc->byte_len += n;
    if (doc->byte_len == cap) {
      cap *= 2;
      doc->bytes = checked(realloc(doc->bytes, cap));
    }
  }
  fclose(f);
  return 1;
}

/* Strict UTF-8 decoding into UTF-16; returns the byte offset of the first
 * invalid sequence, or the text's length when it is valid. */
static size_t to_utf16(Document* doc) {
  const unsigned char* s = doc->bytes;
  size_t n = doc->byte_len, i = 0, u = 0;
  doc->units = checked(malloc((n + 1) * sizeof(uint16_t)));
  doc->byte_at = checked(malloc((n + 1) * sizeof(size_t)));
  while (i < n) {
    unsigned long c;
    size_t len, k;
    if (s[i] < 0x80) {
      c = s[i];
      len = 1;
    } else if (s[i] >= 0xC2 && s[i] <= 0xDF) {
      c = s[i] & 0x1F;
      len = 2;
    } else if (s[i] >= 0xE0 && s[i] <= 0xEF) {
      c = s[i] & 0x0F;
      len = 3;
    } else if (s[i] >= 0xF0 && s[i] <= 0xF4) {
      c = s[i] & 0x07;
      len = 4;
    } else {
      return i;
    }
    if (i + len > n) return i;
    for (k = 1; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return i;
      c = (c << 6) | (s[i + k] & 0x3F);
    }
    if ((len == 3 && c < 0x800) || (len == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
        (c >= 0xD800 && c < 0xE000)) {
      return i;
    }
    doc->byte_at[u] = i;
    if (c >= 0x10000) {
      c -= 0x10000;
      doc->units[u++] = (uint16_t)(0xD800 + (c >> 10));
      doc->byte_at[u] = i; /* between the two halves: the character's start */
      doc->units[u++] = (uint16_t)(0xDC00 + (c & 0x3FF));
    } else {
      doc->units[u++] = (uint16_t)c;
    }
    i += len;
  }
  doc->byte_at[u] = n;
  doc->unit_len = u;
  return n;
}

/* Lines end at LF, CR, or CR LF, as the lexer's Newline tokens do. */
static void find_lines(Document* doc) {
  size_t i, count = 1;
  for (i = 0; i < doc->unit_len; ++i) {
    if (doc->units[i] == '\n' ||
        (doc->units[i] == '\r' && !(i + 1 < doc->unit_len && doc->units[i + 1] == '\n'))) {
      ++count;
    }
  }
  doc->line_starts = checked(malloc(count * sizeof(size_t)));
  doc->line_starts[0] = 0;
  doc->line_count = 1;
  for (i = 0; i < doc->unit_len; ++i) {
    if (doc->units[i] == '\n' ||
        (doc->units[i] == '\r' && !(i + 1 < doc->unit_len && doc->units[i + 1] == '\n'))) {
      doc->line_starts[doc->line_count++] = i + 1;
    }
  }
}

/* 1-based line and column of a UTF-16 offset. */
static void position(const Document* doc, uint32_t offset, size_t* line, size_t* column) {
  size_t lo = 0, hi = doc->line_count;
  while (hi - lo > 1) {
    size_t mid = lo + (hi - lo) / 2;
    if (doc->line_starts[mid] <= offset) lo = mid; else hi = mid;
  }
  *line = lo + 1;
  *column = offset - doc->line_starts[lo] + 1;
}

static void print_range(const Document* doc, uint32_t start, uint32_t end) {
  size_t l1, c1, l2, c2;
  position(doc, start, &l1, &c1);
  position(doc, end, &l2, &c2);
  printf("%lu:%lu-%lu:%lu", (unsigned long)l1, (unsigned long)c1, (unsigned long)l2,
         (unsigned long)c2);
}

/* A token's text in quotes, control characters escaped, cut after 24 bytes
 * (on a character boundary) with an ellipsis. */
static void print_text(const Document* doc, uint32_t start, uint32_t end) {
  size_t from = doc->byte_at[start], to = doc->byte_at[end], i;
  size_t limit = from + 24;
  putchar('"');
  for (i = from; i < to; ++i) {
    unsigned char c = doc->bytes[i];
    if (i >= limit && (c & 0xC0) != 0x80) {
      fputs("...", stdout);
      break;
    }
    if (c == '\n') fputs("\\n", stdout);
    else if (c == '\r') fputs("\\r", stdout);
    else if (c == '\t') fputs("\\t", stdout);
    else if (c == '"') fputs("\\\"", stdout);
    else putchar(c);
  }
  putchar('"');
}

static void print_outline(const Document* doc, const QuorlixNode* nodes, uint32_t count) {
  /* Records come in preorder with their parents first, so depths follow in
   * one pass without walking the tree. */
  uint32_t* depth = checked(malloc((count ? count : 1) * sizeof(uint32_t)));
  uint32_t i, d;
  for (i = 0; i < count; ++i) {
    const QuorlixNode* n = &nodes[i];
    depth[i] = n->parent == QUORLIX_NO_INDEX ? 0 : depth[n->parent] + 1;
    if (depth[i] > 40) {
      printf("%*s[%u] ", 80, "", (unsigned)depth[i]);
    } else {
      for (d = 0; d < depth[i]; ++d) fputs("  ", stdout);
    }
    printf("%s %s ", kind_name(n->kind), class_name(n->element_class));
    print_range(doc, n->start, n->end);
    if (n->element_class != QUORLIX_ELEMENT_NODE) {
      putchar(' ');
      print_text(doc, n->start, n->end);
    }
    putchar('\n');
  }
  free(depth);
}

static int print_completion(const Document* doc, const QuorlixTree* tree, const char* where) {
  unsigned long line = 0, column = 0;
  uint32_t offset, count, i;
  QuorlixCompletion* completion = NULL;
  const QuorlixCandidate* candidates;
  if (sscanf(where, "%lu:%lu", &line, &column) != 2 || line == 0 || column == 0) {
    fprintf(stderr, "outline: --complete wants LINE:COLUMN, 1-based\n");
    return 0;
  }
  if (line > doc->line_count) {
    offset = (uint32_t)doc->unit_len;
  } else {
    size_t at = doc->line_starts[line - 1] + (column - 1);
    offset = (uint32_t)(at > doc->unit_len ? doc->unit_len : at);
  }
  if (quorlix_tree_complete(tree, offset, &completion) != QUORLIX_OK) {
    fprintf(stderr, "outline: completion failed\n");
    return 0;
  }
  candidates = quorlix_completion_candidates(completion, &count);
  printf("\ncompletion at %lu:%lu: %u candidates\n", line, column, (unsigned)count);
  for (i = 0; i < count; ++i) {
    const QuorlixCandidate* c = &candidates[i];
    printf("  %.*s (%s)", (int)c->label_len, (const char*)c->label,
           c->kind < sizeof candidate_kind_names / sizeof candidate_kind_names[0]
               ? candidate_kind_names[c->kind]
               : "?");
    if (c->insert_text != NULL) {
      printf(" inserts %s\"", c->is_snippet ? "snippet " : "");
      print_escaped(c->insert_text, c->insert_text_len);
      putchar('"');
    }
    putchar('\n');
  }
  quorlix_completion_free(completion);
  return 1;
}

int main(int argc, char** argv) {
  Document doc;
  QuorlixTree* tree = NULL;
  const QuorlixNode* nodes;
  const QuorlixDiagnostic* diagnostics;
  uint32_t node_count, diagnostic_count, i;
  const char* complete_at = NULL;
  size_t bad;
  QuorlixStatus status;
  int ok = 1;

  if (argc == 4 && strcmp(argv[2], "--complete") == 0) {
    complete_at = argv[3];
  } else if (argc != 2) {
    fprintf(stderr, "usage: %s FILE [--complete LINE:COLUMN]\n", argv[0]);
    return 2;
  }
  memset(&doc, 0, sizeof doc);
  if (!read_file(argv[1], &doc)) {
    fprintf(stderr, "outline: cannot read %s\n", argv[1]);
    return 1;
  }
  bad = to_utf16(&doc);
  if (bad != doc.byte_len) {
    fprintf(stderr, "outline: %s is not UTF-8 (byte %lu)\n", argv[1], (unsigned long)bad);
    return 1;
  }
  find_lines(&doc);

  status = quorlix_parse_utf16(doc.units, doc.unit_len, &tree);
  if (status != QUORLIX_OK) {
    fprintf(stderr, "outline: the library refused the text (status %d)\n", status);
    return 1;
  }
  nodes = quorlix_tree_nodes(tree, &node_count);
  print_outline(&doc, nodes, node_count);

  diagnostics = quorlix_tree_diagnostics(tree, &diagnostic_count);
  printf("\n%u diagnostics\n", (unsigned)diagnostic_count);
  for (i = 0; i < diagnostic_count; ++i) {
    const QuorlixDiagnostic* d = &diagnostics[i];
    size_t line, column;
    position(&doc, d->start, &line, &column);
    printf("%s:%lu:%lu: ", argv[1], (unsigned long)line, (unsigned long)column);
    printf("%.*s (", (int)d->message_len, (const char*)d->message);
    print_range(&doc, d->start, d->end);
    printf(")\n");
  }

  if (complete_at != NULL) ok = print_completion(&doc, tree, complete_at);

  quorlix_tree_free(tree);
  free(doc.bytes);
  free(doc.units);
  free(doc.byte_at);
  free(doc.line_starts);
  return ok ? 0 : 1;
}
