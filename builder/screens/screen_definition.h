// Screen records as written in the source: the window's text as a picture
// (one UTF-8 string per row), the fields as a table and the key lists by key
// name. Linking (frontend/screen.h, linkScreenSet) turns a definition into
// the ScreenRecord that the engine runs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/screen.h"

struct FieldDefinition {
    int row = 0;  ///< within the window, 1-based
    int column = 0;
    int width = 0;
    int height = 1;
    bool editable = false;
    std::string_view clickKey{};  ///< key name; empty: not clickable
    int characterClass = 0;
    EditMode editMode = EditMode::Free;
    std::string_view allowed{};  ///< the characters of class 0; empty: any
    bool keepLowerCase = false;
    /// The linked record keeps a blank buffer of width x height for the
    /// field, which callers fill or replace; click areas have none.
    bool buffer = true;
    std::string_view initial{};      ///< UTF-8 start text of that buffer
    std::uint8_t lineAttribute = 0;  ///< one attribute for every line; 0: none
};

struct ScreenDefinition {
    std::string_view name{};
    int top = 1;
    int left = 1;
    int bottom = 1;
    int right = 1;
    std::uint8_t windowAttribute = 0;
    std::uint8_t fieldAttribute = 0;
    std::uint8_t selectionAttribute = 0;
    bool mouse = false;
    bool cursor = true;  ///< false: the window has no cursor
    std::vector<std::string_view> picture{};
    std::vector<std::string_view> exitKeys{};  ///< {"Any"}: any key
    std::vector<std::string_view> commitKeys{};
    std::vector<FieldDefinition> fields{};
};

const std::vector<ScreenDefinition>& sourceScreenDefinitions();
const std::vector<ScreenDefinition>& destinationScreenDefinitions();
const std::vector<ScreenDefinition>& treeScreenDefinitions();

const std::vector<ScreenDefinition>& screenDefinitions(ScreenSet set);

/// What is wrong with a definition: a name that is not 1 to 8 capital
/// letters and digits, a picture that does not match the rectangle or holds
/// characters code page 437 lacks, an unknown key name, a field outside the
/// window, a start text longer than its field. Empty when it links cleanly.
std::vector<std::string> checkScreenDefinition(const ScreenDefinition& definition);
