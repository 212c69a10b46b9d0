// The launcher's fixed values, kept as settings: each may be given in "RunZelq.ini" beside the
// launcher ([Launcher] and [Updater] sections); what the file does not give keeps its default.
#pragma once

#include <string>

struct LauncherSettings {
    std::string publisherSite = "https://www.tervane.example/";
    std::string makerSite = "https://www.orvandel.example/";
    std::string gameProgram = "Quarby_Core.exe";
    std::string fixerProgram = "ZelqFixer.exe";
    // The launcher's own program, which no update replaces while it runs.
    std::string launcherProgram = "RunZelq.exe";
    std::string windowClass = "Rampmoor Brannic   Starter";
    std::string windowTitle = "Rampmoor Updater         ";
    // The class of the game's own window, looked for so that a running game is raised instead.
    std::string gameWindowClass = "RiverEvo";

    std::string updateHost = "ftp.rampmoor.example";
    int updatePort = 21;
    std::string updateUser = "UpdateMan";
    std::string updatePassword = "pillowmint";
    std::string updateFolder = "\\Quarby\\Updater";
};

constexpr const char* kLauncherSettingsFile = "RunZelq.ini";

// The defaults overlaid with what the file gives.
LauncherSettings LoadLauncherSettings(const std::string& file);
