// What counts as an e-mail address on today's web, and what only looks like one.
//
// An address is a local part of the characters mail standards allow outside quotes (the
// apostrophe among them) and letters of any script, an "@", and a domain whose last label is a
// top-level domain of the Public Suffix List or the reserved "test". Some strings of that shape
// are not addresses; the guard below turns them down by what surrounds or makes them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

struct AddressSpan {
  size_t begin = 0;  // of the local part in the scanned text
  size_t end = 0;    // one past the domain
  std::string_view Of(std::string_view text) const { return text.substr(begin, end - begin); }
};

// Every address in `text`, in order; each "@" starts at most one. Linear in the text: a
// candidate looks at most 64 bytes back and 255 ahead of its "@".
void FindTodayAddresses(std::string_view text, std::vector<AddressSpan>& found);

// Whether the whole of `candidate` is one address that the guard lets pass.
bool IsTodayAddress(std::string_view candidate);

// Why an address-shaped string is not taken, for the guard's own tests.
enum class NotAnAddress {
  kNone,
  kImageScale,     // logo@2x.png: the @1x..@4x of image names
  kFileName,       // an ending of image, font, script, style or archive files
  kUserInfo,       // //key@host/ or //user:secret@host/: a URL's user-info
  kKey,            // a long hexadecimal local part: an error tracker's key (Sentry and alike)
  kRemote,         // git@host:path, a version-control remote
  kHandle,         // @ann@social.test, a handle on a federated network
  kExampleDomain,  // example.com, .net, .org and their subdomains (reserved for examples)
  kPlaceholder,    // a sample or template of placeholders.tsv: max@beispiel.de, you@yourdomain.com
};
// The guard's verdict on the address text[begin, end) with its "@" at `at`.
NotAnAddress GuardVerdict(std::string_view text, size_t begin, size_t at, size_t end);

// Whether `label` (lower-case, UTF-8 or ASCII) is a top-level domain of the Public Suffix List
// (an explicit rule, never the implicit "*") or the reserved "test".
bool IsTopLevelDomain(std::string_view label);

// The form two addresses are compared in: letters lower-cased and every label of the domain
// written in letters beyond ASCII turned into its IDNA form, so a@bäcker.test and
// a@xn--bcker-gra.test are one address.
std::string AddressKey(std::string_view address);

// Length of the UTF-8 sequence at text[i] when it is a letter (of any script, marks and digits
// with it), else 0.
size_t Utf8LetterAt(std::string_view text, size_t i);

// RFC 3492 Punycode of a UTF-8 label, without the "xn--" prefix; empty for invalid UTF-8.
std::string Punycode(std::string_view utf8_label);

}  // namespace tolvane
