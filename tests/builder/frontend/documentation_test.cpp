// TREEPAK.TXT, the documentation file that the command-line error window
// sends the user to, against the program: it names every option that
// --help lists and every letter of the four letter parameters, and it is
// plain text that a console shows as it is.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "frontend/screen.h"
#include "frontend/startup.h"
#include "frontend/window.h"
#include "test_support.h"

namespace {

std::string documentationText() {
    testsupport::Bytes bytes =
        testsupport::readFile(std::string(SOURCE_ROOT) + "/builder/TREEPAK.TXT");
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

TEST(TreepakDocumentation, TheErrorWindowNamesTheFile) {
    linkScreenSet(ScreenSet::Source);
    std::string window;
    for (const std::string& line : windowTextLines(ScreenSet::Source, "ERROR3")) window += line;
    EXPECT_NE(window.find("TREEPAK.TXT"), std::string::npos) << window;
}

TEST(TreepakDocumentation, EveryOptionOfTheHelpIsDocumented) {
    const std::string text = documentationText();
    std::set<std::string> options;
    const std::string usage = usageText();
    const std::regex option(R"((^|[ ,(])(--?[a-z][a-z-]*))");
    for (auto it = std::sregex_iterator(usage.begin(), usage.end(), option);
         it != std::sregex_iterator(); ++it)
        options.insert((*it)[2]);
    EXPECT_GE(options.size(), 14u);
    for (const std::string& name : options) EXPECT_NE(text.find(name), std::string::npos) << name;
}

TEST(TreepakDocumentation, EveryLetterOfTheParametersIsDocumented) {
    const std::string text = documentationText();
    struct Parameter {
        const char* name;
        const char* letters;
    };
    const Parameter parameters[] = {
        {"DENSITY", "SMDQ71H"}, {"KIND", "AX"}, {"FORMAT", "DMOBSXY"}, {"SUBDIRS", "YN"}};
    for (const Parameter& p : parameters) {
        // The parameter's block: its name at a line start, and the lines
        // below that begin with a blank or are empty. Each letter stands in
        // column 10 of a line there, followed by two blanks.
        std::size_t at = text.find(std::string("\n") + p.name + " ");
        ASSERT_NE(at, std::string::npos) << p.name;
        std::set<char> found;
        for (bool first = true; at != std::string::npos && at + 1 < text.size(); first = false) {
            std::size_t end = text.find('\n', at + 1);
            std::string line = text.substr(at + 1, end - at - 1);
            if (!first && !line.empty() && line[0] != ' ') break;
            if (line.size() > 11 && line[10] == ' ' && line[11] == ' ') found.insert(line[9]);
            at = end;
        }
        for (const char* c = p.letters; *c; ++c)
            EXPECT_TRUE(found.count(*c)) << p.name << " " << *c;
    }
}

TEST(TreepakDocumentation, PlainTextOfShortLines) {
    const std::string text = documentationText();
    std::size_t lineStart = 0;
    int line = 1;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '\n') {
            auto byte = static_cast<unsigned char>(text[i]);
            EXPECT_TRUE(byte >= 0x20 && byte < 0x7F) << "line " << line << ": byte " << int(byte);
            continue;
        }
        EXPECT_LE(i - lineStart, 78u) << "line " << line;
        lineStart = i + 1;
        ++line;
    }
    EXPECT_EQ(text.back(), '\n');
}
