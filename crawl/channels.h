// The channel table: the main channel and the ten expansion channels, with the letters that
// start their download keys, their list digits, section markers and completion events.
#pragma once

#include <string_view>

namespace tolvane {

struct ChannelInfo {
  char letter;               // first letter of a page key on this channel
  char digit;                // list digit of "M" keys that fill this channel's list ('\0' for main)
  std::string_view section;  // data file section marker of the channel's list
  std::string_view event;    // completion event name
  std::string_view number;   // the channel's number in words, for status texts
};

// Index 0 is the main channel (list MainLinks), 1 .. 10 are Expand1 .. Expand10.
inline constexpr ChannelInfo kChannels[11] = {
    {'M', '\0', "[M]", "DownloadTolvaneComplete", ""},
    {'X', '1', "[A]", "DownloadTolvaneExpand1Complete", "One"},
    {'Y', '2', "[B]", "DownloadTolvaneExpand2Complete", "Two"},
    {'Z', '3', "[C]", "DownloadTolvaneExpand3Complete", "Three"},
    {'V', '4', "[D]", "DownloadTolvaneExpand4Complete", "Four"},
    {'W', '5', "[E]", "DownloadTolvaneExpand5Complete", "Five"},
    {'P', '6', "[F]", "DownloadTolvaneExpand6Complete", "Six"},
    {'Q', '7', "[G]", "DownloadTolvaneExpand7Complete", "Seven"},
    {'R', '8', "[H]", "DownloadTolvaneExpand8Complete", "Eight"},
    {'S', '9', "[I]", "DownloadTolvaneExpand9Complete", "Nine"},
    {'T', '0', "[J]", "DownloadTolvaneExpand10Complete", "Ten"},
};

// Data file order of the lists: [A] .. [E], [M], [F] .. [J], as channel indexes.
inline constexpr int kSectionOrder[11] = {1, 2, 3, 4, 5, 0, 6, 7, 8, 9, 10};

// Channel whose completion event a key letter raises: "M", "G" and "U" raise the main
// channel's; "X" .. "T" their expansion channel's; -1 for any other letter.
constexpr int ChannelOfKeyLetter(char letter) {
  if (letter == 'M' || letter == 'G' || letter == 'U') return 0;
  for (int i = 1; i < 11; ++i) {
    if (kChannels[i].letter == letter) return i;
  }
  return -1;
}

// Expansion list named by a list digit: "1" .. "9" give 1 .. 9, "0" gives 10; -1 otherwise.
constexpr int ChannelOfDigit(char digit) {
  if (digit == '0') return 10;
  if (digit >= '1' && digit <= '9') return digit - '0';
  return -1;
}

}  // namespace tolvane
