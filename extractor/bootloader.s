; Boot loader of a single-file boot disk, for the Atari 8-bit OS (ca65).
;
; The OS reads the three boot sectors (1 to 3) to $0700 and calls the
; continuation at $0706. The loader then reads sectors 4 onwards, 128 bytes
; each, through the OS disk routine, and loads the Atari binary-load file
; stored there as one run of bytes: a $FF $FF header, then segments of start
; address, end address (both inclusive, little-endian) and data. INITAD is
; called after every segment that sets it; at the end the loader jumps through
; RUNAD, which defaults to the start of the first segment. The image maker
; writes the file's length into `filelen`; the loader stops there, whatever
; fills the rest of the last sector.
;
; The loader lives at $0700-$087F, keeps two pointers at $43-$46 and reads
; sectors into $0400-$047F. It needs all three until it jumps through RUNAD,
; so no segment, the last one included, may load over any of them; the image
; maker (unboxkit -c) refuses such a file.
;
; Before the file loads, an XL/XE that booted with BASIC in gets it switched
; out as holding OPTION would have done (basic_off.inc): binary-load
; programs expect the RAM at $A000-$BFFF.
;
; A read error or a damaged file returns to the OS with the carry set, which
; shows BOOT ERROR and boots again.
;
; Build: ca65 -o bootloader.o bootloader.s
;        ld65 -C bootloader.cfg -o bootloader.bin bootloader.o
; The result is exactly 384 bytes (unused bytes zero).

        .include "basic_off.inc"
        .include "loader_common.inc"

; OS locations
DUNIT   = $0301         ; device unit
DCOMND  = $0302         ; command
DSTATS  = $0303         ; status of the last operation
DBUFLO  = $0304         ; buffer address
DBUFHI  = $0305
DAUX1   = $030A         ; sector number
DAUX2   = $030B
DSKINV  = $E453         ; OS disk routine (retries, sets the rest of the DCB)

CMD_READ    = $52
SECTOR_SIZE = 128
FIRST_FILE_SECTOR = 4

; Two words of zero page that the DOS would use; there is no DOS here.
ptr     = $43           ; where the next data byte goes
endp    = $45           ; last address of the current segment

SECBUF  = $0400         ; sector buffer (cassette buffer area)

        .segment "BOOT"
        BOOT_HEADER start
        .assert * - boot = 9, error, "file length must be at offset 9"
filelen:
        .byte   0, 0, 0                 ; file length, 24-bit, set by the image maker
spare:
        .byte   0                       ; free for the image maker, not read
        .assert * - boot = 13, error, "loader code must start at offset 13"

; Loader state, kept in the loader itself.
savesp: .byte   0                       ; stack pointer at entry, for the error exit
sector: .word   0                       ; sector in the buffer
bufpos: .byte   0                       ; next byte in the buffer
first:  .byte   0                       ; nonzero until the first segment is seen

start:
        tsx
        stx     savesp
        BASIC_OFF ename
        lda     #FIRST_FILE_SECTOR - 1
        sta     sector
        lda     #0
        sta     sector + 1
        lda     #SECTOR_SIZE            ; buffer empty: the first byte reads sector 4
        sta     bufpos
        sta     first

        LOAD_SEGMENTS

ename:  .byte   "E:", $9B

; Error exit to the OS: BOOT ERROR.
fail:
        ldx     savesp
        txs
        sec
        rts


; Next byte of the file in A with the carry clear, or the carry set at the
; end of the file. Reads the next sector when the buffer is used up.
getbyte:
        lda     filelen
        ora     filelen + 1
        ora     filelen + 2
        bne     more
        sec
        rts
more:
        lda     filelen                 ; one byte fewer to go
        bne     dec0
        lda     filelen + 1
        bne     dec1
        dec     filelen + 2
dec1:   dec     filelen + 1
dec0:   dec     filelen

        ldx     bufpos
        cpx     #SECTOR_SIZE
        bcc     inbuf
        inc     sector
        bne     read
        inc     sector + 1
read:
        jsr     readsector
        ldx     #0
inbuf:
        BUFFER_BYTE SECBUF

; Reads `sector` into SECBUF; a failed read ends the boot.
readsector:
        lda     #1
        sta     DUNIT
        lda     #CMD_READ
        sta     DCOMND
        lda     #<SECBUF
        sta     DBUFLO
        lda     #>SECBUF
        sta     DBUFHI
        lda     sector
        sta     DAUX1
        lda     sector + 1
        sta     DAUX2
        jsr     DSKINV
        lda     DSTATS                  ; negative: the read failed
        bmi     fail
        rts
