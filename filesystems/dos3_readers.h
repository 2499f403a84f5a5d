// Shared by the DOS 3 and DOS 1 readers, the DOS 3 editor and the
// recognition of the DOSes beside DOS 2, MYDOS and SpartaDOS; not part of
// the library's interface.
#pragma once

#include <memory>

#include "filesystems/readers.h"
#include "filesystems/writer.h"

namespace atarifs {

/// DOS 3, DOS 1, DOS XE, LiteDOS or DOS 4 when the disk carries one of them
/// by their own marks, tested in that order (DOS XE, DOS 3, LiteDOS, DOS 1,
/// DOS 4); kUnknown otherwise, and the DOS 2 / MYDOS / SpartaDOS tests come
/// next.
Kind detectOtherKind(const SectorSource& source);

void readDos3(VolumeBuilder& builder);
void readDos1(VolumeBuilder& builder);

std::unique_ptr<Editor> makeDos3Editor(Disk& disk);

/// "0x5A": a byte as the problems show it.
std::string hexByte(std::uint8_t value);

}  // namespace atarifs
