// Name conversions on Windows, through the code page functions: the code
// pages MultiByteToWideChar knows, by number or by their usual names.
#include <windows.h>

#include <cctype>
#include <string>
#include <string_view>

#include "platform/host.h"
#include "platform/wide_path_windows.h"

namespace qdv::platform {
namespace {

// Turns character set names into code page numbers and converts text between such a page and
// UTF-8, with UTF-16 as the step between. Charset conversions are strict: a failure comes back as
// a Windows error code, 0 meaning success. File names take a separate, lenient path through
// wide_path() and narrow_name(), which share this flag: false means the ANSI code page, true means
// UTF-8. It is set by use_utf8_names() and nothing here clears it, so the call belongs before the
// first file name is converted.
bool utf8_names = false;

// The code page of a name such as CP1252, 1252, WINDOWS-1252, IBM437,
// UTF-8 or ISO-8859-1; 0 for none.
unsigned code_page_of(std::string_view name) {
  std::string upper;
  for (char c : name)
    upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Known {
    const char* name;
    unsigned code_page;
  };
  // Names whose page cannot be read from their digits. They are compared with the upper-cased
  // input, so a new row must be in capitals.
  static const Known known[] = {{"UTF-8", CP_UTF8}, {"UTF8", CP_UTF8}, {"US-ASCII", 20127},
                                {"ASCII", 20127},   {"LATIN1", 28591}, {"SHIFT_JIS", 932},
                                {"SJIS", 932},      {"KOI8-R", 20866}, {"GBK", 936},
                                {"BIG5", 950},      {"EUC-KR", 51949}, {"EUC-JP", 20932}};
  for (const Known& k : known)
    if (upper == k.name) return k.code_page;
  std::string_view rest = upper;
  unsigned base = 0;
  // Longer spellings come first: were CP tried before CP-, the name CP-1252 would leave -1252,
  // which the digit check refuses.
  for (std::string_view prefix : {"WINDOWS-", "CP-", "CP", "IBM-", "IBM", "MS-"}) {
    if (rest.substr(0, prefix.size()) == prefix) {
      rest.remove_prefix(prefix.size());
      break;
    }
  }
  for (std::string_view prefix : {"ISO-8859-", "ISO8859-", "ISO_8859-"}) {
    if (rest.substr(0, prefix.size()) == prefix) {
      rest.remove_prefix(prefix.size());
      // ISO 8859 parts are numbered from 28591, so ISO-8859-1 gives 28590 + 1 = 28591, the page
      // LATIN1 has above.
      base = 28590;
      break;
    }
  }
  // A bare prefix such as CP names no page, and five digits at most keep the sum far from
  // overflow.
  if (rest.empty() || rest.size() > 5) return 0;
  unsigned number = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') return 0;
    number = number * 10 + static_cast<unsigned>(c - '0');
  }
  return base + number;
}

int last_error() { return static_cast<int>(GetLastError()); }

// The single-byte code pages pass a byte they leave undefined (0x81 in
// CP1252) through as the C1 control of the same number, or as a character
// of the private use area; only ISO 8859's pages define the C1 controls.
bool leaves_undefined_bytes(unsigned code_page) {
  return code_page != CP_UTF8 && code_page != CP_UTF7 &&
         !(code_page >= 28591 && code_page <= 28606);
}

bool is_undefined_mark(wchar_t c) {
  return (c >= 0x80 && c <= 0x9F) || (c >= 0xE000 && c <= 0xF8FF);
}

// Bytes of code page `code_page` to wide characters, refusing what the
// page cannot decode.
int to_wide(unsigned code_page, const char* bytes, std::size_t length, std::wstring* out) {
  out->clear();
  if (length == 0) return 0;
  int size = static_cast<int>(length);
  int wide = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes, size, nullptr, 0);
  if (wide <= 0) return last_error();
  out->resize(static_cast<std::size_t>(wide));
  MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes, size, out->data(), wide);
  if (leaves_undefined_bytes(code_page)) {
    for (wchar_t c : *out)
      if (is_undefined_mark(c)) return ERROR_NO_UNICODE_TRANSLATION;
  }
  return 0;
}

// Wide characters to code page `code_page`, refusing what it cannot hold:
// no best-fit letters, no default character.
int from_wide(unsigned code_page, const std::wstring& wide, std::string* out) {
  out->clear();
  if (wide.empty()) return 0;
  bool utf = code_page == CP_UTF8 || code_page == CP_UTF7;
  DWORD flags = code_page == CP_UTF8 ? WC_ERR_INVALID_CHARS : utf ? 0 : WC_NO_BEST_FIT_CHARS;
  BOOL used_default = FALSE;
  // For UTF-8 and UTF-7 the host requires a null pointer here; used_default then stays FALSE and
  // the test below passes.
  BOOL* used = utf ? nullptr : &used_default;
  int size = static_cast<int>(wide.size());
  int bytes = WideCharToMultiByte(code_page, flags, wide.data(), size, nullptr, 0, nullptr, used);
  if (bytes <= 0) return last_error();
  // The counting call has already set this, so a character the page lacks is refused before
  // anything is written to `out`.
  if (used_default) return ERROR_NO_UNICODE_TRANSLATION;
  out->resize(static_cast<std::size_t>(bytes));
  WideCharToMultiByte(code_page, flags, wide.data(), size, out->data(), bytes, nullptr, used);
  // A page without best-fit tables may still have changed a character.
  std::wstring again;
  if (to_wide(code_page, out->data(), out->size(), &again) != 0 || again != wide) {
    return ERROR_NO_UNICODE_TRANSLATION;
  }
  return 0;
}

int convert(unsigned from, unsigned to, const char* bytes, std::size_t length, std::string* out) {
  std::wstring wide;
  if (int error = to_wide(from, bytes, length, &wide)) return error;
  return from_wide(to, wide, out);
}

unsigned file_code_page() { return utf8_names ? CP_UTF8 : CP_ACP; }

} // namespace

int open_charset(const char* name, Charset* charset) {
  unsigned code_page = code_page_of(name);
  // A number can parse and still name no page installed on this host. On failure `charset` is left
  // untouched.
  if (code_page == 0 || !IsValidCodePage(code_page)) return ERROR_INVALID_PARAMETER;
  charset->code_page = code_page;
  return 0;
}

// A code page number holds no host resource, so resetting it is enough.
void close_charset(Charset& charset) { charset = {}; }

int charset_to_utf8(const Charset& charset, const char* bytes, std::size_t length,
                    std::string* out) {
  return convert(charset.code_page, CP_UTF8, bytes, length, out);
}

int charset_from_utf8(const Charset& charset, const char* bytes, std::size_t length,
                      std::string* out) {
  return convert(CP_UTF8, charset.code_page, bytes, length, out);
}

void use_utf8_names() { utf8_names = true; }

// The conversion the ANSI calls make, or UTF-8; a name that does not
// convert reaches the host as no name at all, which it refuses.
std::wstring wide_path(const std::string& name) {
  std::wstring wide;
  if (name.empty()) return wide;
  int size = static_cast<int>(name.size());
  int count = MultiByteToWideChar(file_code_page(), 0, name.data(), size, nullptr, 0);
  if (count <= 0) return wide;
  wide.resize(static_cast<std::size_t>(count));
  MultiByteToWideChar(file_code_page(), 0, name.data(), size, wide.data(), count);
  if (wide.size() <= plain_path_limit) return wide;
  DWORD length = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (length == 0) return wide;
  std::wstring full(length, L'\0');
  length = GetFullPathNameW(wide.c_str(), length, full.data(), nullptr);
  if (length == 0 || length >= full.size()) return wide;
  full.resize(length);
  return long_path_form(full);
}

std::wstring long_path_form(const std::wstring& full) {
  if (full.rfind(L"\\\\?\\", 0) == 0 || full.rfind(L"\\\\.\\", 0) == 0) return full;
  if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') return L"\\\\?\\" + full;
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return full;
}

std::wstring wide_text(const char* bytes, std::size_t length) {
  std::wstring wide;
  if (length == 0) return wide;
  int size = static_cast<int>(length);
  int count = MultiByteToWideChar(file_code_page(), 0, bytes, size, nullptr, 0);
  if (count <= 0) return wide;
  wide.resize(static_cast<std::size_t>(count));
  MultiByteToWideChar(file_code_page(), 0, bytes, size, wide.data(), count);
  return wide;
}

// The way back from wide_path(), through the same code page; list_directory() relies on both.
// `name` must end in a null.
std::string narrow_name(const wchar_t* name) {
  std::wstring wide(name);
  std::string narrow;
  if (wide.empty()) return narrow;
  int size = static_cast<int>(wide.size());
  int count =
      WideCharToMultiByte(file_code_page(), 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  if (count <= 0) return narrow;
  narrow.resize(static_cast<std::size_t>(count));
  WideCharToMultiByte(file_code_page(), 0, wide.data(), size, narrow.data(), count, nullptr,
                      nullptr);
  return narrow;
}

// The bytes of a name in the names' encoding are the ANSI calls' own: a
// byte the code page leaves undefined still comes back as the character
// it went out as, so only a best-fit spelling, or none, is refused here.
bool narrows_exactly(const wchar_t* name) {
  std::wstring wide(name);
  if (wide.empty()) return true;
  unsigned code_page = file_code_page();
  bool utf8 = code_page == CP_UTF8;
  BOOL used_default = FALSE;
  int size = static_cast<int>(wide.size());
  DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  int count = WideCharToMultiByte(code_page, flags, wide.data(), size, nullptr, 0, nullptr,
                                  utf8 ? nullptr : &used_default);
  if (count <= 0 || used_default) return false;
  std::string narrow(static_cast<std::size_t>(count), '\0');
  WideCharToMultiByte(code_page, flags, wide.data(), size, narrow.data(), count, nullptr, nullptr);
  return wide_text(narrow.data(), narrow.size()) == wide;
}

std::string names_encoding() { return utf8_names ? "UTF-8" : "CP" + std::to_string(GetACP()); }

} // namespace qdv::platform
