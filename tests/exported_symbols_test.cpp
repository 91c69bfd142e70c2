// The built libvarnesk2.so exports exactly the seven native methods: read from its dynamic
// symbol table, every defined global or weak symbol.
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The names of the defined, exported symbols of a 64-bit ELF shared object; empty when the file
// cannot be read as one.
std::vector<std::string> ExportedSymbols(const std::string& path) {
  // A missing file leaves the buffer empty. It then fails the size test and yields no names, so an
  // absent library fails the comparison instead of passing.
  std::ifstream file(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> names;
  // The size is tested first, so the magic and class bytes are read from a buffer that holds a
  // whole header.
  if (bytes.size() < sizeof(Elf64_Ehdr) || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0 ||
      bytes[EI_CLASS] != ELFCLASS64) {
    return names;
  }
  Elf64_Ehdr header;
  std::memcpy(&header, bytes.data(), sizeof header);
  auto section = [&](size_t index) {
    Elf64_Shdr s;
    std::memcpy(&s, bytes.data() + header.e_shoff + index * header.e_shentsize, sizeof s);
    return s;
  };
  // The whole section table must lie within the file before the loop reads headers from it.
  if (header.e_shoff + size_t{header.e_shnum} * header.e_shentsize > bytes.size()) return names;
  for (size_t i = 0; i < header.e_shnum; ++i) {
    const Elf64_Shdr symbols = section(i);
    if (symbols.sh_type != SHT_DYNSYM) continue;
    // The link field of a symbol table holds the index of its string table; symbol names are
    // offsets into that.
    const Elf64_Shdr strings = section(symbols.sh_link);
    for (size_t offset = 0; offset + sizeof(Elf64_Sym) <= symbols.sh_size; offset += sizeof(Elf64_Sym)) {
      Elf64_Sym symbol;
      std::memcpy(&symbol, bytes.data() + symbols.sh_offset + offset, sizeof symbol);
      const int binding = ELF64_ST_BIND(symbol.st_info);
      // Undefined symbols are imports, and local ones are invisible to other libraries. The empty
      // entry that starts the table is undefined too.
      if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)) continue;
      names.emplace_back(bytes.data() + strings.sh_offset + symbol.st_name);
    }
  }
  // Table order is the linker's choice, so names are sorted to match the list below, which must
  // stay in sorted order.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ExportedSymbols, AreExactlyTheSevenNativeMethods) {
  const std::vector<std::string> expected = {
      "Java_dolvek_varnesk2_core_DSMovieOutputGraph_nativeGetVideoCompressorNames",
      "Java_dolvek_varnesk2_core_DSMovieOutputGraph_nativeInit",
      "Java_dolvek_varnesk2_core_DSMovieOutputGraph_nativePutPixels",
      "Java_dolvek_varnesk2_core_DSMovieOutputGraph_nativeRelease",
      "Java_dolvek_varnesk2_filters_DSSampleGrabber_nativeGrabPixels",
      "Java_dolvek_varnesk2_filters_DSSampleGrabber_nativeInit",
      "Java_dolvek_varnesk2_filters_DSSampleGrabber_nativeRelease",
  };
  EXPECT_EQ(ExportedSymbols(VARNESK2_BINARY_DIR "/libvarnesk2.so"), expected);
}

}  // namespace
