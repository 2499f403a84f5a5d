#include "frontend/command_line.h"

#include <sys/stat.h>

#include <algorithm>

#include "platform/dos_path.h"
#include "platform/dos_view.h"

namespace {

char firstInCapitals(const std::string& parameter) {
    char c = parameter.empty() ? ' ' : parameter[0];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return c;
}

bool isHostDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string expandHome(std::string_view path, const std::string& home) {
    if (path == "~") return home;
    if (path.size() >= 2 && path[0] == '~' && path[1] == '/') {
        return home + std::string(path.substr(1));
    }
    return std::string(path);
}

}  // namespace

CommandLine parseArguments(const std::vector<std::string>& arguments) {
    CommandLine result;
    if (arguments.empty()) return result;
    result.commandLine = true;

    std::vector<std::string> parameters;
    for (const std::string& argument : arguments) {
        std::size_t first = argument.find_first_not_of(' ');
        if (first == std::string::npos) continue;
        std::size_t last = argument.find_last_not_of(' ');
        parameters.push_back(argument.substr(first, last - first + 1));
        if (parameters.size() == 6) break;
    }
    if (parameters.size() < 6) {
        result.tooFew = true;
        return result;
    }
    result.source = parameters[0];
    result.image = parameters[1];
    result.density = firstInCapitals(parameters[2]);
    result.imageKind = firstInCapitals(parameters[3]);
    result.diskFormat = firstInCapitals(parameters[4]);
    result.processSubdirs = firstInCapitals(parameters[5]);
    return result;
}

SourceSpec sourceSpecFromArgument(std::string_view source, const platform::DriveMap& drives,
                                  const std::string& workingDirectory, const std::string& home,
                                  std::size_t maxLength) {
    SourceSpec result;
    std::string text(source);
    if (platform::isDosPath(text)) {
        result.dosSpec = platform::toUpperAscii(text);
        if (result.dosSpec.back() == '\\') result.dosSpec += "*.*";
    } else {
        std::string path = expandHome(text, home);
        std::string directory;
        std::string mask;
        std::string fromWorkingDirectory =
            path.empty() || path[0] == '/' ? path : workingDirectory + "/" + path;
        if (isHostDirectory(fromWorkingDirectory) || (!path.empty() && path.back() == '/')) {
            directory = path;
            mask = "*.*";
        } else {
            std::size_t slash = path.rfind('/');
            directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
            std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
            bool wildcard = last.find_first_of("*?") != std::string::npos;
            std::string hostDirectory =
                directory[0] == '/' ? directory : workingDirectory + "/" + directory;
            mask = platform::toUpperAscii(last);
            // As in a shell, "*" alone is every file; in DOS it would be the
            // names without an extension only.
            if (last == "*") mask = "*.*";
            if (!wildcard) {
                // A single file stands for itself: its DOS name is the mask.
                // A name that is neither a file nor a directory is a mistake.
                mask.clear();
                for (const platform::DosEntry& entry :
                     platform::dosView(hostDirectory)->entries()) {
                    if (entry.hostName == last && !entry.directory) mask = entry.dosName;
                }
                if (mask.empty()) {
                    result.error = "treepak: source not found: " + text;
                    return result;
                }
            }
        }
        std::string hostDirectory =
            directory[0] == '/' ? directory : workingDirectory + "/" + directory;
        if (!isHostDirectory(hostDirectory)) {
            result.error = "treepak: source directory not found: " + directory;
            return result;
        }
        std::optional<std::string> dos =
            platform::hostToDosDirectory(drives, hostDirectory, workingDirectory);
        if (!dos) {
            result.error =
                "treepak: source directory cannot be reached through the drives (C: home, D: root, "
                "or TREEPAK_DRIVES): " +
                directory;
            return result;
        }
        result.dosSpec = *dos + mask;
    }
    if (result.dosSpec.size() > maxLength) {
        result.error = "treepak: source path longer than " + std::to_string(maxLength) +
                       " characters: " + result.dosSpec;
        return result;
    }
    result.ok = true;
    return result;
}
