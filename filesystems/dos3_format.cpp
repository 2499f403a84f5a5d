// A blank DOS 3 disk: the boot record, the directory signature, a table
// of free blocks.
#include <algorithm>
#include <array>

#include "filesystems/density.h"
#include "filesystems/dos3.h"
#include "filesystems/dos3_layout.h"
#include "filesystems/editing.h"

namespace atarifs {

namespace {

// The boot record: 9 sectors loaded at 0x3200, run from 0x3206. Its code
// is ours and holds no DOS: it puts one line on the screen through the
// screen editor (IOCB 0, open since power-up) and waits there.
//
//     ICCOM = $0342
//     ICBAL = $0344
//     ICBLL = $0348
//     CIOV  = $E456
//             .org $3200
//             .byte 0, 9                ; flags, boot sectors
//             .word $3200, $3206        ; load address, init address
//     start:  ldx #$00                  ; IOCB 0
//             lda #$09                  ; put text record
//             sta ICCOM
//             lda #<text
//             sta ICBAL
//             lda #>text
//             sta ICBAL+1
//             lda #<(textEnd-text)
//             sta ICBLL
//             lda #>(textEnd-text)
//             sta ICBLL+1
//             jsr CIOV
//     halt:   jmp halt
//     text:   .byte "NO DOS ON THIS DISK", $9B
//     textEnd:
constexpr std::array<std::uint8_t, 59> kBootRecord = {
    0x00, 0x09, 0x00, 0x32, 0x06, 0x32,        // header
    0xA2, 0x00, 0xA9, 0x09, 0x8D, 0x42, 0x03,  // ldx #0, lda #9, sta ICCOM
    0xA9, 0x27, 0x8D, 0x44, 0x03,              // lda #<text, sta ICBAL
    0xA9, 0x32, 0x8D, 0x45, 0x03,              // lda #>text, sta ICBAL+1
    0xA9, 0x14, 0x8D, 0x48, 0x03,              // lda #20, sta ICBLL
    0xA9, 0x00, 0x8D, 0x49, 0x03,              // lda #0, sta ICBLL+1
    0x20, 0x56, 0xE4,                          // jsr CIOV
    0x4C, 0x24, 0x32,                          // halt: jmp halt
    'N',  'O',  ' ',  'D',  'O',  'S',  ' ',  'O', 'N', ' ',
    'T',  'H',  'I',  'S',  ' ',  'D',  'I',  'S', 'K', 0x9B,
};

}  // namespace

Disk formatDos3Disk(char density, Status& status) {
    status = {};
    const DensitySpec* spec = findDensity(density);
    if (!spec) {
        status =
            failure(ErrorKind::kInvalid, std::string("no density ") + density + " (S M D Q 7 1 H)");
        return {};
    }
    if (spec->sectorSize != dos3::kSectorSize || spec->sectorCount > 1040) {
        status = failure(ErrorKind::kNotSupported,
                         "DOS 3 cannot format " + densityName(spec->sectorCount, spec->sectorSize));
        return {};
    }
    Disk disk = Disk::blank(spec->sectorCount, spec->sectorSize);
    std::copy(kBootRecord.begin(), kBootRecord.end(), disk.writableSector(1).begin());
    const std::uint32_t blocks = dos3::blocksOn(disk.sectorCount());
    const auto signature = disk.writableSector(dos3::kDirectorySector);
    signature[dos3::kSignatureBlocksOffset] = static_cast<std::uint8_t>(blocks);
    signature[dos3::kSignatureMarkOffset] = dos3::kSignatureMark;
    const auto table = disk.writableSector(dos3::kTableSector);
    std::fill(table.begin(), table.end(), dos3::kUnusableBlock);
    std::fill_n(table.begin(), blocks, dos3::kFreeBlock);
    return disk;
}

}  // namespace atarifs
