// The converter's format table: codes, display names, file-name extensions,
// the image factory and the order in which inputs are probed.
#pragma once

#include <memory>
#include <span>

#include "disk.h"

enum FormatCode : int {
    kFormatAtr = 1,
    kFormatAtrB = 2,  ///< a name only: never loaded or written
    kFormatXfd = 3,
    kFormatXfdB = 4,  ///< a name only: never loaded or written
    kFormatScp = 5,
    kFormatDcm = 6,
    kFormatDi = 7,
};

/// "ATR", "ATRb", "XFD", "XFDb", "SCP", "DCM", "DI"; "None" for other codes.
const char* FormatName(int code);
/// "atr", "xfd", "scp", "dcm", "di"; "xxx" for other codes.
const char* FormatExtension(int code);
/// A new image object of the format, or null when the code has no image class.
std::unique_ptr<ADisk> CreateDisk(int code);
/// The formats an input of unknown format is tried as, in this order.
std::span<const int> ProbeOrder();
