/*
 * Starts from the struct's defaults and passes each one as the fallback of its own lookup, so a
 * missing key leaves the value unchanged.
 */
#include "launcher/LauncherSettings.h"

#include "platform/Ini.h"

LauncherSettings LoadLauncherSettings(const std::string& file) {
    LauncherSettings s;
    auto text = [&](const char* section, const char* key, std::string& value) {
        value = platform::GetProfileString(section, key, value, file);
    };
    text("Launcher", "PublisherSite", s.publisherSite);
    text("Launcher", "MakerSite", s.makerSite);
    text("Launcher", "Game", s.gameProgram);
    text("Launcher", "Fixer", s.fixerProgram);
    text("Updater", "Host", s.updateHost);
    s.updatePort = platform::GetProfileInt("Updater", "Port", s.updatePort, file);
    text("Updater", "User", s.updateUser);
    text("Updater", "Password", s.updatePassword);
    text("Updater", "Folder", s.updateFolder);
    // A port outside 1 to 65535, such as 0 or 70000, is replaced by 21, the standard FTP port.
    if (s.updatePort <= 0 || s.updatePort > 65535) s.updatePort = 21;
    return s;
}
