// The five image classes by name, for the fuzz targets and their seeds.
#pragma once

#include <memory>
#include <string>

#include "formats/atr.h"
#include "formats/dcm.h"
#include "formats/di.h"
#include "formats/scp.h"
#include "formats/xfd.h"

namespace fuzzimage {

// Ties each image format to one enumerator, from which Make builds a new loader and writer object
// owned by the caller and Name gives the short text used in messages and seed directories.
enum class Kind { kAtr, kXfd, kScp, kDcm, kDi };
// The loader target indexes this array with a number taken from the input modulo 5, so reordering
// it changes which writer an existing input reaches.
constexpr Kind kAllKinds[] = {Kind::kAtr, Kind::kXfd, Kind::kScp, Kind::kDcm, Kind::kDi};

inline std::unique_ptr<ADisk> Make(Kind kind) {
    switch (kind) {
        case Kind::kAtr:
            return std::make_unique<CAtr>();
        case Kind::kXfd:
            return std::make_unique<CXfd>();
        case Kind::kScp:
            return std::make_unique<CScp>();
        case Kind::kDcm:
            return std::make_unique<CDcm>();
        case Kind::kDi:
            return std::make_unique<CDi>();
    }
    // Reached only by a value outside the enumerators.
    return nullptr;
}

inline const char* Name(Kind kind) {
    switch (kind) {
        case Kind::kAtr:
            return "atr";
        case Kind::kXfd:
            return "xfd";
        case Kind::kScp:
            return "scp";
        case Kind::kDcm:
            return "dcm";
        case Kind::kDi:
            return "di";
    }
    return "?";
}

}  // namespace fuzzimage
