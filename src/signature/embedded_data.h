// The built-in data files, compiled into the library by cmake/EmbedData.cmake:
// each file is a pair of hidden symbols around its bytes, so the library
// reads no file at run time.
#pragma once

#include <span>
#include <string_view>

// Declares the symbol at a file's first byte and the one just past its last. They are arrays of
// unknown bound and not pointers, because the symbol's own address is where the data lies; a
// pointer declaration would read the first data bytes as an address.
#define QUORLIX_EMBEDDED(name)                                                    \
  __attribute__((visibility("hidden"))) extern const unsigned char quorlix_data_##name[]; \
  __attribute__((visibility("hidden"))) extern const unsigned char quorlix_data_##name##_end[];

extern "C" {
// C linkage keeps the names unmangled, so they must match the embedded symbols letter for letter.
QUORLIX_EMBEDDED(signatures_json)
QUORLIX_EMBEDDED(cwl_signatures_deflate)
QUORLIX_EMBEDDED(arg_enums_json)
QUORLIX_EMBEDDED(colors_json)
QUORLIX_EMBEDDED(tikz_libraries_json)
QUORLIX_EMBEDDED(class_names_txt)
QUORLIX_EMBEDDED(package_names_txt)
}

#undef QUORLIX_EMBEDDED

namespace quorlix::signature::embedded {

// Both pointers must belong to the same file, as the size is their distance: 0x100 and 0x180 give
// 128 bytes.
inline std::span<const unsigned char> bytes(const unsigned char* begin,
                                            const unsigned char* end) noexcept {
  return {begin, static_cast<std::size_t>(end - begin)};
}

// The view ends at the file's last byte with no terminating zero promised, so it must not be
// passed on as a C string.
inline std::string_view text(const unsigned char* begin, const unsigned char* end) noexcept {
  return {reinterpret_cast<const char*>(begin), static_cast<std::size_t>(end - begin)};
}

inline std::string_view signatures_json() noexcept {
  return text(quorlix_data_signatures_json, quorlix_data_signatures_json_end);
}
// The one accessor that hands out unsigned bytes; the others give character views.
inline std::span<const unsigned char> cwl_signatures_deflate() noexcept {
  return bytes(quorlix_data_cwl_signatures_deflate, quorlix_data_cwl_signatures_deflate_end);
}
inline std::string_view arg_enums_json() noexcept {
  return text(quorlix_data_arg_enums_json, quorlix_data_arg_enums_json_end);
}
inline std::string_view colors_json() noexcept {
  return text(quorlix_data_colors_json, quorlix_data_colors_json_end);
}
inline std::string_view tikz_libraries_json() noexcept {
  return text(quorlix_data_tikz_libraries_json, quorlix_data_tikz_libraries_json_end);
}
inline std::string_view class_names_txt() noexcept {
  return text(quorlix_data_class_names_txt, quorlix_data_class_names_txt_end);
}
inline std::string_view package_names_txt() noexcept {
  return text(quorlix_data_package_names_txt, quorlix_data_package_names_txt_end);
}

}  // namespace quorlix::signature::embedded
