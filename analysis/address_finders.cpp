// The address finders and their table. A new finder (a decoder of some hiding scheme) is one
// more class here and one more row in the table.
#include <array>

#include "analysis/address_finder.h"
#include "base/text_util.h"

namespace tolvane {

namespace {

// A tag that is a mail link: it names "mailto:" and holds an anchor's opening.
bool IsMailAnchor(std::string_view tag) {
  return ContainsInLowered(tag, "mailto:") && ContainsInLowered(tag, "<a");
}

// The first address of each tag stretch that is (or is not) a mail link.
void FindInTags(const PageText& page, bool mail_anchors, std::vector<std::string>& addresses) {
  for (std::string_view tag : page.Stretches().tag) {
    const std::string_view address = FirstAddressIn(tag);
    if (address.empty() || IsMailAnchor(tag) != mail_anchors) continue;
    addresses.emplace_back(address);
  }
}

class MailtoFinder final : public AddressFinder {
 public:
  std::string_view Name() const override { return "mailto"; }
  bool InTags() const override { return false; }
  void Find(const PageText& page, std::vector<std::string>& addresses) const override {
    FindInTags(page, true, addresses);
  }
};

// The first address of each run of text between two tags.
class TextFinder final : public AddressFinder {
 public:
  std::string_view Name() const override { return "text"; }
  bool InTags() const override { return false; }
  void Find(const PageText& page, std::vector<std::string>& addresses) const override {
    for (std::string_view text : page.Stretches().text) {
      const std::string_view address = FirstAddressIn(text);
      if (!address.empty()) addresses.emplace_back(address);
    }
  }
};

// Addresses in the attributes of any other tag: form values, image names, link targets.
class TagFinder final : public AddressFinder {
 public:
  std::string_view Name() const override { return "tag"; }
  bool InTags() const override { return true; }
  void Find(const PageText& page, std::vector<std::string>& addresses) const override {
    FindInTags(page, false, addresses);
  }
};

const MailtoFinder kMailto;
const TextFinder kText;
const TagFinder kTag;
constexpr std::array<const AddressFinder*, 3> kFinders = {&kMailto, &kText, &kTag};

}  // namespace

std::span<const AddressFinder* const> AddressFinders() { return kFinders; }

}  // namespace tolvane
