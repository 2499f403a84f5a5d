/*
 * Answers questions about format codes from one constant table: each lookup finds the row by a
 * linear search and falls back to a fixed answer when there is none. The probe order is a separate
 * list, so a new format that should be recognised needs an entry in both.
 */
#include "format_table.h"

#include "formats/atr.h"
#include "formats/dcm.h"
#include "formats/di.h"
#include "formats/scp.h"
#include "formats/xfd.h"

namespace {

// Every instance has the same signature, which lets the table hold plain function pointers to
// factories of different classes.
template <class Image>
std::unique_ptr<ADisk> Make() {
    return std::make_unique<Image>();
}

struct FormatEntry {
    int code;
    const char* name;
    const char* extension;
    std::unique_ptr<ADisk> (*create)();  ///< null: no image class
};

const FormatEntry kFormats[] = {
    {kFormatAtr, "ATR", "atr", Make<CAtr>}, {kFormatAtrB, "ATRb", "atr", nullptr},
    {kFormatXfd, "XFD", "xfd", Make<CXfd>}, {kFormatXfdB, "XFDb", "xfd", nullptr},
    {kFormatScp, "SCP", "scp", Make<CScp>}, {kFormatDcm, "DCM", "dcm", Make<CDcm>},
    {kFormatDi, "DI", "di", Make<CDi>},
};

// XFD accepts any file whose length is a multiple of 128, so it comes last.
const int kProbeOrder[] = {kFormatAtr, kFormatDi, kFormatDcm, kFormatScp, kFormatXfd};

const FormatEntry* Find(int code) {
    for (const auto& entry : kFormats)
        if (entry.code == code) return &entry;
    return nullptr;
}

}  // namespace

const char* FormatName(int code) {
    const FormatEntry* entry = Find(code);
    return entry ? entry->name : "None";
}

const char* FormatExtension(int code) {
    const FormatEntry* entry = Find(code);
    return entry ? entry->extension : "xxx";
}

std::unique_ptr<ADisk> CreateDisk(int code) {
    const FormatEntry* entry = Find(code);
    // Null covers both an unknown code and a row such as XFDb that has a name but no factory.
    return entry && entry->create ? entry->create() : nullptr;
}

std::span<const int> ProbeOrder() {
    // The span points into a static array and stays valid for the whole run.
    return kProbeOrder;
}
