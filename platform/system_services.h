#pragma once

#include <QString>
#include <string>

namespace tolvane {

// What OpenWebPage hands to the desktop: a web address as it stands for "http://" and
// "https://" addresses (any letter case), else a "file:///" address built from a local path
// with "\" turned to "/" and blanks to "%20".
std::string WebPageTarget(const std::string& address);

// Opens an address in the desktop's default browser. Never shows a message. In a program
// without the desktop's services (tolvane-cli) nothing opens.
void OpenWebPage(const std::string& address);

// The folder of the system's programs, without a trailing separator, or "".
std::string SystemDirectory();

// Opens a text file in the desktop's text editor, without waiting for it; false when it
// could not, or the program has no desktop services.
bool OpenTextFile(const QString& path);

// What OpenWebPage and OpenTextFile hand their work to. The desktop program links the library
// that sets them (platform/desktop_open.cpp), so only it links Qt GUI.
struct DesktopOpeners {
  void (*web_page)(const std::string& target) = nullptr;  // a WebPageTarget
  bool (*text_file)(const QString& path) = nullptr;
};
void SetDesktopOpeners(DesktopOpeners openers);

// The program folder: the executable's folder when it can be written (a portable copy or a
// build tree) and is not an installed copy's, else the per-user data folder. It may not exist
// yet.
QString DefaultProgramFolder();

// An installed copy: its executable sits in a "bin" folder beside a "share" folder (/usr/bin,
// ~/.local/bin, a package unpacked under any root).
bool IsInstalledLayout(const QString& exe_dir);

// The per-user data folder every program of the product shares (~/.local/share/OrvastTolvane).
QString UserDataProgramFolder();

}  // namespace tolvane
