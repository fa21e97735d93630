// The web address type over any base and reference: what comes out is in the one written
// form, reading that form again gives it back unchanged, and the keys derived from it agree;
// the address a request goes to agrees with it wherever both read an address.
#include <cstdint>
#include <string>

#include "base/text_util.h"
#include "base/web_address.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tolvane;
  fuzz::Input in(data, size);
  const std::string base(in.Piece());
  const std::string reference(in.Rest());

  // The address a request goes to: an address every layer takes is taken as it is, and what
  // comes out is in the same written form.
  const auto request = ParseRequestAddress(reference);
  if (const auto plain = ParseWebAddress(reference)) {
    FUZZ_CHECK(request.has_value() && request->Text() == plain->Text());
  }
  if (request) {
    FUZZ_CHECK(!request->host.empty() && ToLower(request->host) == request->host);
    FUZZ_CHECK(request->Port() > 0 && request->Port() <= 65535);
  }

  const auto resolved = ResolveWebAddress(base, reference);
  const WebAddressBase shared(base);
  const auto again = shared.Resolve(reference);
  FUZZ_CHECK(resolved.has_value() == again.has_value());
  if (!resolved) return 0;
  const WebAddress& address = *resolved;
  FUZZ_CHECK(address.Text() == again->Text());
  FUZZ_CHECK(address.scheme == "http" || address.scheme == "https");
  FUZZ_CHECK(!address.host.empty() && ToLower(address.host) == address.host);
  FUZZ_CHECK(!address.path.empty() && address.path.front() == '/');
  FUZZ_CHECK(address.path.find("/./") == std::string::npos);
  FUZZ_CHECK(address.path.find("/../") == std::string::npos);

  // The written form is a fixed point.
  const auto reread = ParseWebAddress(address.Text());
  FUZZ_CHECK(reread.has_value());
  FUZZ_CHECK(reread->Text() == address.Text());

  FUZZ_CHECK(address.Port() > 0 && address.Port() <= 65535);
  FUZZ_CHECK(address.Origin() == address.scheme + "://" + std::string(address.HostName()) + ":" +
                                     std::to_string(address.Port()));
  FUZZ_CHECK(address.SiteKey() == "http://" + address.host);
  FUZZ_CHECK(HasSchemeMark(address.Text()));
  FUZZ_CHECK(AfterSchemeMark(address.Text()) == address.WithoutScheme());
  return 0;
}
