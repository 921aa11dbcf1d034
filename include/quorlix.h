/*
 * quorlix: LaTeX analysis for editors and other hosts.
 *
 * A host hands the library one document as UTF-16 code units and gets back a
 * handle from which it reads the lossless syntax tree as flat node records in
 * preorder and the syntax diagnostics, all ranges in UTF-16 code units of the
 * text it passed; at a cursor offset it asks for completion candidates.
 *
 * Handles are immutable once returned and may be read from several threads at
 * once; every pointer obtained from a handle stays valid until that handle is
 * freed. Bad arguments are reported by status codes, never by a crash.
 *
 * The header is valid C99 and C++.
 */
#ifndef QUORLIX_H
#define QUORLIX_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define QUORLIX_API
#else
#define QUORLIX_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
#define QUORLIX_NOEXCEPT noexcept
extern "C" {
#else
#define QUORLIX_NOEXCEPT
#endif

/* Status codes. */
typedef int QuorlixStatus;
#define QUORLIX_OK 0
#define QUORLIX_INVALID_ARGUMENT 1 /* a missing out-parameter, handle or text */
#define QUORLIX_INVALID_INPUT 2    /* not valid UTF-16, or too long */

/* The index of no record: the parent of the root, a missing child or sibling. */
#define QUORLIX_NO_INDEX ((uint32_t)0xFFFFFFFFu)

/* Element classes of a node record. */
#define QUORLIX_ELEMENT_NODE 0
#define QUORLIX_ELEMENT_TOKEN 1
#define QUORLIX_ELEMENT_TRIVIA 3 /* comments, white space, line ends, dtx markers */

/* Syntax kinds: tokens 0 to 19, nodes 21 to 40; 20, 23 and 38 are never used. */
enum QuorlixSyntaxKind {
  QUORLIX_KIND_CONTROL_WORD = 0,
  QUORLIX_KIND_CONTROL_SYMBOL = 1,
  QUORLIX_KIND_L_BRACE = 2,
  QUORLIX_KIND_R_BRACE = 3,
  QUORLIX_KIND_L_BRACKET = 4,
  QUORLIX_KIND_R_BRACKET = 5,
  QUORLIX_KIND_DOLLAR = 6,
  QUORLIX_KIND_AMPERSAND = 7,
  QUORLIX_KIND_HASH = 8,
  QUORLIX_KIND_CARET = 9,
  QUORLIX_KIND_UNDERSCORE = 10,
  QUORLIX_KIND_TILDE = 11,
  QUORLIX_KIND_COMMENT = 12,
  QUORLIX_KIND_WHITESPACE = 13,
  QUORLIX_KIND_NEWLINE = 14,
  QUORLIX_KIND_WORD = 15,
  QUORLIX_KIND_INLINE_VERBATIM = 16,
  QUORLIX_KIND_VERBATIM_BODY = 17,
  QUORLIX_KIND_DTX_PERCENT = 18,
  QUORLIX_KIND_DTX_GUARD = 19,
  QUORLIX_KIND_BRACE_GROUP = 21,
  QUORLIX_KIND_BRACKET_GROUP = 22,
  QUORLIX_KIND_COMMAND = 24,
  QUORLIX_KIND_ENVIRONMENT = 25,
  QUORLIX_KIND_BEGIN = 26,
  QUORLIX_KIND_END = 27,
  QUORLIX_KIND_ENVIRONMENT_NAME = 28,
  QUORLIX_KIND_INLINE_MATH = 29,
  QUORLIX_KIND_DISPLAY_MATH = 30,
  QUORLIX_KIND_MATH_BODY = 31,
  QUORLIX_KIND_SCRIPTED = 32,
  QUORLIX_KIND_SUBSCRIPT = 33,
  QUORLIX_KIND_SUPERSCRIPT = 34,
  QUORLIX_KIND_LEFT_RIGHT = 35,
  QUORLIX_KIND_PARAGRAPH = 36,
  QUORLIX_KIND_LEADING_COMMENTS = 37,
  QUORLIX_KIND_LINE_BREAK = 39,
  QUORLIX_KIND_ROOT = 40
};

/* Candidate kinds. */
enum QuorlixCandidateKind {
  QUORLIX_CANDIDATE_COMMAND = 0,
  QUORLIX_CANDIDATE_ENVIRONMENT = 1,
  QUORLIX_CANDIDATE_LABEL = 2,
  QUORLIX_CANDIDATE_PACKAGE = 3, /* package and class names alike */
  QUORLIX_CANDIDATE_COLOR = 4,
  QUORLIX_CANDIDATE_COLOR_MODEL = 5,
  QUORLIX_CANDIDATE_TIKZ_LIBRARY = 6, /* TikZ and PGF libraries alike */
  QUORLIX_CANDIDATE_ARGUMENT_VALUE = 7
};

/* One node or token of the syntax tree. Records come in preorder: the root is
 * record 0 and every record's parent has a lower index. */
typedef struct QuorlixNode {
  uint16_t kind;          /* a QuorlixSyntaxKind */
  uint16_t element_class; /* QUORLIX_ELEMENT_NODE, _TOKEN or _TRIVIA */
  uint32_t start;         /* UTF-16 offset of the first code unit */
  uint32_t end;           /* UTF-16 offset just past the element */
  uint32_t parent;        /* QUORLIX_NO_INDEX for the root */
  uint32_t first_child;   /* QUORLIX_NO_INDEX when there is none */
  uint32_t next_sibling;  /* QUORLIX_NO_INDEX for a last child and the root */
} QuorlixNode;

/* One syntax error. The message is UTF-8 and not terminated by a zero byte. */
typedef struct QuorlixDiagnostic {
  uint32_t start;
  uint32_t end;
  const uint8_t* message;
  uint32_t message_len;
} QuorlixDiagnostic;

/* One completion candidate. Texts are UTF-8 and not terminated by a zero
 * byte; `insert_text` is null (and its length 0) unless the candidate is an
 * environment name completed after \begin, whose insert text is a snippet in
 * which "$0" marks where the cursor ends up. */
typedef struct QuorlixCandidate {
  const uint8_t* label;
  uint32_t label_len;
  uint16_t kind; /* a QuorlixCandidateKind */
  const uint8_t* insert_text;
  uint32_t insert_text_len;
  uint8_t is_snippet; /* 1 when insert_text is a snippet, else 0 */
} QuorlixCandidate;

typedef struct QuorlixTree QuorlixTree;
typedef struct QuorlixCompletion QuorlixCompletion;

/* Parses `len` UTF-16 code units. On QUORLIX_OK, *out holds a new tree handle
 * that the host frees with quorlix_tree_free. A null `out`, or a null `text`
 * with a non-zero `len`, gives QUORLIX_INVALID_ARGUMENT; text with an unpaired
 * surrogate or longer than 4,294,967,295 code units (or whose UTF-8 form has
 * 2^32 bytes or more) gives QUORLIX_INVALID_INPUT with *out set to null. */
QUORLIX_API QuorlixStatus quorlix_parse_utf16(const uint16_t* text, size_t len, QuorlixTree** out) QUORLIX_NOEXCEPT;

/* The node records; their number is stored in *count (a null `count` is
 * tolerated and left unwritten). A null handle gives a null pointer and a
 * count of 0. */
QUORLIX_API const QuorlixNode* quorlix_tree_nodes(const QuorlixTree* tree, uint32_t* count) QUORLIX_NOEXCEPT;

/* The diagnostics, in the order they were found. An empty list gives a count
 * of 0 and a non-null pointer that must not be read. */
QUORLIX_API const QuorlixDiagnostic* quorlix_tree_diagnostics(const QuorlixTree* tree,
                                                              uint32_t* count) QUORLIX_NOEXCEPT;

/* Releases the handle and everything it owns; a null handle is ignored. */
QUORLIX_API void quorlix_tree_free(QuorlixTree* tree) QUORLIX_NOEXCEPT;

/* Completion candidates at a cursor, given in UTF-16 code units of the parsed
 * text (offsets past the end mean the end). On QUORLIX_OK, *out holds a new
 * completion handle that does not depend on the tree handle. */
QUORLIX_API QuorlixStatus quorlix_tree_complete(const QuorlixTree* tree, uint32_t offset16,
                                                QuorlixCompletion** out) QUORLIX_NOEXCEPT;

/* The candidates; their number is stored in *count, as for the node records.
 * An empty list gives a count of 0 and a non-null pointer that must not be
 * read. */
QUORLIX_API const QuorlixCandidate* quorlix_completion_candidates(
    const QuorlixCompletion* completion, uint32_t* count) QUORLIX_NOEXCEPT;

/* Releases the completion handle; a null handle is ignored. */
QUORLIX_API void quorlix_completion_free(QuorlixCompletion* completion) QUORLIX_NOEXCEPT;

/* The record layouts are part of the binary interface. */
#ifdef __cplusplus
#define QUORLIX_STATIC_ASSERT(condition, name) static_assert(condition, #name)
#else
#define QUORLIX_STATIC_ASSERT(condition, name) \
  typedef char quorlix_static_assert_##name[(condition) ? 1 : -1]
#endif
QUORLIX_STATIC_ASSERT(sizeof(QuorlixNode) == 24, node_size);
QUORLIX_STATIC_ASSERT(offsetof(QuorlixNode, kind) == 0, node_kind);
QUORLIX_STATIC_ASSERT(offsetof(QuorlixNode, element_class) == 2, node_element_class);
QUORLIX_STATIC_ASSERT(offsetof(QuorlixNode, start) == 4, node_start);
QUORLIX_STATIC_ASSERT(offsetof(QuorlixNode, end) == 8, node_end);
QUORLIX_STATIC_ASSERT(offsetof(QuorlixNode, parent) == 12, node_parent);
QUORLIX_STATIC_ASSERT(offsetof(QuorlixNode, first_child) == 16, node_first_child);
QUORLIX_STATIC_ASSERT(offsetof(QuorlixNode, next_sibling) == 20, node_next_sibling);
QUORLIX_STATIC_ASSERT(sizeof(QuorlixDiagnostic) == 24, diagnostic_size);
QUORLIX_STATIC_ASSERT(offsetof(QuorlixDiagnostic, start) == 0, diagnostic_start);
QUORLIX_STATIC_ASSERT(offsetof(QuorlixDiagnostic, end) == 4, diagnostic_end);
QUORLIX_STATIC_ASSERT(offsetof(QuorlixDiagnostic, message) == 8, diagnostic_message);
QUORLIX_STATIC_ASSERT(offsetof(QuorlixDiagnostic, message_len) == 16, diagnostic_message_len);
QUORLIX_STATIC_ASSERT(sizeof(QuorlixCandidate) == 32, candidate_size);
QUORLIX_STATIC_ASSERT(offsetof(QuorlixCandidate, label) == 0, candidate_label);
QUORLIX_STATIC_ASSERT(offsetof(QuorlixCandidate, label_len) == 8, candidate_label_len);
QUORLIX_STATIC_ASSERT(offsetof(QuorlixCandidate, kind) == 12, candidate_kind);
QUORLIX_STATIC_ASSERT(offsetof(QuorlixCandidate, insert_text) == 16, candidate_insert_text);
QUORLIX_STATIC_ASSERT(offsetof(QuorlixCandidate, insert_text_len) == 24,
                      candidate_insert_text_len);
QUORLIX_STATIC_ASSERT(offsetof(QuorlixCandidate, is_snippet) == 28, candidate_is_snippet);
#undef QUORLIX_STATIC_ASSERT

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QUORLIX_H */
