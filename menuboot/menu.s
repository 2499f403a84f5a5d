; Menu disk for the Atari 8-bit OS (ca65): a DOS 2.5 or MYDOS disk that
; boots into a list of its binary-load programs and loads the one picked.
;
; Two parts, assembled into one output (menu.cfg): the three boot sectors
; (384 bytes at $0700) and the menu program, kept on the disk as the file
; MENU.SYS (one segment at $0880 without the $FF $FF header, so the menu
; never lists itself and DOS does not take it for a program).
;
; The boot sectors stay in memory while a program loads. They hold:
; - the fields the installer sets: MENU.SYS's first sector, file number and
;   sector count, and the disk's sector size;
; - the menu's state: the folder shown, the folders above it, an error code,
;   so that a failed load shows the same list again;
; - the loader: DOS 2 sector chains (the link's file number checked, or
;   MYDOS's 16-bit links), bounded by the entry's sector count, read through
;   SIOV into $0400-$04FF; binary-load segments in order, INITAD called after
;   every segment that sets it, RUNAD at the end (by default the first
;   segment's start).
; The loader keeps two pointers at $43-$46. $0400-$04FF, $0700-$087F and
; $43-$46 are the part that stays; a program may load anywhere else, over
; the menu too: a failed load reads MENU.SYS again and shows the error. A
; byte that would land in $0400-$04FF or $0700-$087F fails the load before
; it is written.
;
; Build: ca65 -I ../extractor -o menu.o menu.s
;        ld65 -C menu.cfg -o menu.bin menu.o
; menu.bin is the 384 boot bytes followed by the bytes of MENU.SYS's
; segment (the installer puts its start and end address in front).

        .include "basic_off.inc"
        .include "loader_common.inc"

; OS locations
DDEVIC  = $0300         ; serial bus command block, $0300-$030B
DSTATS  = $0303         ; direction, then status
DAUX1   = $030A         ; sector number
DAUX2   = $030B
SIOV    = $E459         ; serial I/O
CH      = $02FC         ; last key pressed, $FF none
CRSINH  = $02F0         ; non-zero: no cursor
SAVMSC  = $58           ; the text screen's memory

SECBUF  = $0400         ; sector buffer, up to 256 bytes
MENUADDR = $0880        ; MENU.SYS loads here
ROOTDIR = 361           ; the main directory
MAXDEPTH = 8            ; folders within folders the menu follows

ptr     = $43           ; where the next data byte goes
endp    = $45           ; last address of the current segment

; ---------------------------------------------------------------------------
        .segment "BOOT"
        BOOT_HEADER start
        .assert * - boot = 9, error, "installer fields must start at offset 9"
; The serial bus command block of a sector read, copied to $0300-$0309.
dcb:    .byte   $31, 1, $52, $40        ; 9: drive 1, read, data from the drive
        .word   SECBUF
        .byte   7, 0                    ; timeout
seclen: .word   128                     ; 17: sector size, 128 or 256
; MENU.SYS's chain, copied to next, left and fileno.
menusec: .word  0                       ; 19: its first sector
menulen: .word  0                       ; 21: its sector count
menunum: .byte  0                       ; 23: its file number, $FF: 16-bit links
linkpos: .byte  125                     ; 24: offset of a sector's link: size - 3
        .assert * - boot = 25, error, "menu state must start at offset 25"
errcode: .byte  0                       ; non-zero: the last load failed
folder: .word   ROOTDIR                 ; first sector of the folder shown
depth:  .byte   0                       ; folders above it
parents: .res   MAXDEPTH * 2, 0         ; their first sectors, outermost first
keep:   .byte   0                       ; non-zero: BASIC stays in

; Loader state.
savesp: .byte   0                       ; stack pointer at entry
inmenu: .byte   0                       ; non-zero while MENU.SYS loads
first:  .byte   0                       ; non-zero until the first segment
next:   .word   0                       ; next sector of the chain, 0: none
left:   .word   0                       ; sectors the entry may still take
fileno: .byte   0                       ; file number in the links, $FF: none
count:  .byte   0                       ; data bytes in the buffer
bufpos: .byte   0                       ; next byte in the buffer

start:
        tsx
        stx     savesp

; Loads MENU.SYS, segments without the $FF $FF header; its run address is
; its first segment, the menu's start.
reload:
        ldx     #4
:       lda     menusec,x
        sta     next,x
        dex
        bpl     :-
        lda     #0
        sta     count
        lda     #1
        sta     inmenu
        sta     first
        bne     segment

; Loads and runs the binary-load file whose chain starts at `next`, of at
; most `left` sectors with file number `fileno`. The menu jumps here.
; The menu leaves the buffer used up (bufpos >= count).
runprog:
        ldx     savesp
        txs
        stx     first                   ; non-zero: the OS's call is on the stack
        LOAD_SEGMENTS guard

; A read error or a damaged file: the menu again, with the error; when the
; menu itself cannot be read, BOOT ERROR (the OS boots again).
fail:
        ldx     savesp
        txs
        lda     inmenu
        beq     progfail
        sec
        rts
progfail:
        lda     #1
        sta     errcode
        jmp     reload


; Next byte of the chain in A with the carry clear, or the carry set at its
; end. Reads the next sector of the chain when the buffer is used up.
getbyte:
        ldx     bufpos
        cpx     count
        bcc     inbuf
        lda     next
        ora     next + 1
        bne     nextsec
        sec
        rts
nextsec:
        lda     left                    ; one sector fewer to go
        bne     :+
        dec     left + 1
:       dec     left
        lda     left + 1                ; more sectors than the entry says: damaged
        bmi     fail
        lda     next
        sta     DAUX1
        lda     next + 1
        sta     DAUX2
        jsr     sio
        bmi     fail
        ldy     linkpos
        lda     SECBUF + 2,y            ; bytes used
        sta     count
        cpy     count                   ; more than the sector holds: damaged
        bcc     fail
        lda     SECBUF + 1,y
        sta     next
        lda     SECBUF,y
        ldx     fileno
        bmi     long
        lsr                             ; the file number: top six bits
        lsr
        cmp     fileno
        bne     fail
        lda     SECBUF,y
        and     #$03
long:
        sta     next + 1
        lda     #0
        sta     bufpos
        jmp     getbyte
inbuf:
        BUFFER_BYTE SECBUF

; Reads sector DAUX1/DAUX2 into SECBUF; A holds the status, negative (and
; the N flag set) when the read failed.
sio:
        ldx     #9
:       lda     dcb,x
        sta     DDEVIC,x
        dex
        bpl     :-
        jsr     SIOV
        lda     DSTATS
        rts

; ---------------------------------------------------------------------------
; The menu program (MENU.SYS).

; Zero page of the menu (BASIC's, free without BASIC running).
scr     = $80           ; screen row pointer
ent     = $82           ; directory entry number
ep      = $83           ; pointer to a directory entry
dp      = $85           ; copy pointer
cursor  = $87           ; shown entry under the cursor
nshown  = $88           ; entries shown in the folder
msg     = $89           ; message shown, 0 none
inv     = $8A           ; $80 while inverse text is written
hasbasic = $8B          ; non-zero: BASIC is in (an XL/XE)
tmp     = $8C
tmp2    = $8D
slot    = $8E
sect    = $8F           ; a sector number, two bytes
page    = $91
count8  = $92

DIRBUF  = $1C00         ; the folder's 64 entries of 16 bytes
LIST    = $1B00         ; entry numbers of the shown entries

PERCOL  = 18            ; entries per column
PERPAGE = 36            ; two columns: keys A-Z and 0-9
FIRSTROW = 2

        .segment "MENU"
menu:
        jmp     main
        .assert * - menu = 3, error, "title must be at offset 3"
title:  .res    40, $20                 ; row 0: ATASCII, set by the installer

main:
        lda     #1
        sta     CRSINH
        lda     #0
        sta     inmenu
        sta     msg
        sta     hasbasic
        lda     PORTB
        and     #$02
        bne     :+
        inc     hasbasic
:       lda     errcode
        beq     showfolder
        lda     #0
        sta     errcode
        lda     #1
        sta     msg

; Reads the folder and shows its first page.
showfolder:
        jsr     readdir
        bcc     shown
        lda     #2                      ; cannot read the folder
        sta     msg
        lda     depth
        beq     rooterror
        jmp     leave
rooterror:
        lda     #0
        sta     nshown
        jsr     draw
        jsr     getkey
        lda     #0
        sta     msg
        jmp     showfolder
shown:
        lda     #0
        sta     cursor
        lda     nshown
        bne     redraw
        lda     msg
        bne     redraw
        lda     #4                      ; nothing to show
        sta     msg
redraw:
        jsr     draw
        lda     #0
        sta     msg

keyloop:
        jsr     getkey
        and     #$3F                    ; Shift and Control do not count
        cmp     #$0E
        beq     kup
        cmp     #$0F
        beq     kdown
        cmp     #$06
        beq     kleft
        cmp     #$07
        beq     kright
        cmp     #$0C
        beq     kreturn
        cmp     #$21
        beq     kspace
        cmp     #$1C
        beq     kescape
        cmp     #$2C
        beq     ktab
        tax
        lda     keytab,x
        bmi     keyloop
        sta     slot                    ; entry = page * 36 + slot
        jsr     pageof
        lda     page
        jsr     times36
        clc
        adc     slot
        cmp     nshown
        bcs     keyloop
        sta     cursor
        jmp     activate

ignore: jmp     keyloop
kup:    lda     cursor
        beq     ignore
        dec     cursor
        jmp     redraw
kdown:  ldx     cursor
        inx
        cpx     nshown
        bcs     ignore
        stx     cursor
        jmp     redraw
kleft:  lda     cursor
        sec
        sbc     #PERCOL
        bcc     ignore
        sta     cursor
        jmp     redraw
kright: lda     cursor
        clc
        adc     #PERCOL
        cmp     nshown
        bcs     ignore
        sta     cursor
        jmp     redraw
kreturn:
        lda     cursor
        cmp     nshown
        bcs     ignore
        jmp     activate
kspace: jsr     pageof                  ; next page; from the last, the first
        lda     page
        clc
        adc     #1
        jsr     times36
        cmp     nshown
        bcc     :+
        lda     #0
:       sta     cursor
        jmp     redraw
kescape:
        lda     depth
        beq     ignore
        jmp     leave
ktab:   lda     hasbasic
        beq     ignore
        lda     keep
        eor     #1
        sta     keep
        jmp     redraw

; Leaves the folder for the one above it.
leave:
        dec     depth
        lda     depth
        asl
        tax
        lda     parents,x
        sta     folder
        lda     parents + 1,x
        sta     folder + 1
        jmp     showfolder

; Opens the entry under the cursor: a folder is entered, a program loaded.
activate:
        ldx     cursor
        lda     LIST,x
        jsr     entryptr
        ldy     #0
        lda     (ep),y
        and     #$10
        beq     program
        lda     depth
        cmp     #MAXDEPTH
        bcc     :+
        lda     #3                      ; too deep
        sta     msg
        jmp     redraw
:       asl
        tax
        lda     folder
        sta     parents,x
        lda     folder + 1
        sta     parents + 1,x
        inc     depth
        ldy     #3
        lda     (ep),y
        sta     folder
        iny
        lda     (ep),y
        sta     folder + 1
        jmp     showfolder

program:
        ldy     #3
        lda     (ep),y
        sta     next
        iny
        lda     (ep),y
        sta     next + 1
        ldy     #1
        lda     (ep),y
        sta     left
        iny
        lda     (ep),y
        sta     left + 1
        ldy     #0
        lda     (ep),y
        and     #$04                    ; MYDOS 16-bit links: no file number
        beq     :+
        lda     #$FF
        bne     :++
:       lda     ent
:       sta     fileno
        lda     keep
        bne     :+
        BASIC_OFF ename
:       jmp     runprog

ename:  .byte   "E:", $9B

; ep = DIRBUF + A * 16, ent = A.
entryptr:
        sta     ent
        lda     #0
        sta     ep + 1
        lda     ent
        asl
        asl
        asl
        rol     ep + 1
        asl
        rol     ep + 1
        sta     ep
        lda     ep + 1
        clc
        adc     #>DIRBUF
        sta     ep + 1
        rts

; page = cursor / 36.
pageof:
        lda     #0
        sta     page
        lda     cursor
:       cmp     #PERPAGE
        bcc     :+
        sbc     #PERPAGE
        inc     page
        bne     :-
:       rts

; A = A * 36 (A at most 7).
times36:
        asl
        asl
        sta     tmp                     ; 4A
        asl
        asl
        asl                             ; 32A
        clc
        adc     tmp
        rts

; Next key code in A; waits for one.
getkey:
        lda     CH
        cmp     #$FF
        beq     getkey
        ldx     #$FF
        stx     CH
        rts

; Reads the 8 sectors of `folder` into DIRBUF and lists its programs and
; folders in LIST. Carry set when a sector cannot be read.
readdir:
        lda     folder
        sta     sect
        lda     folder + 1
        sta     sect + 1
        lda     #<DIRBUF
        sta     dp
        lda     #>DIRBUF
        sta     dp + 1
        lda     #8
        sta     count8
rdsector:
        lda     sect
        sta     DAUX1
        lda     sect + 1
        sta     DAUX2
        jsr     sio
        bpl     :+
        sec
        rts
:       ldy     #127                    ; entries fill the first 128 bytes
:       lda     SECBUF,y
        sta     (dp),y
        dey
        bpl     :-
        lda     dp
        eor     #$80
        sta     dp
        bne     :+
        inc     dp + 1
:       inc     sect
        bne     :+
        inc     sect + 1
:       dec     count8
        bne     rdsector

        lda     #0
        sta     nshown
        sta     tmp2                    ; entry number
listentry:
        lda     tmp2
        jsr     entryptr
        ldy     #0
        lda     (ep),y
        beq     listdone                ; never used: the directory ends
        bmi     listnext                ; deleted
        and     #$10
        bne     listadd                 ; a folder
        lda     (ep),y
        and     #$41
        cmp     #$40                    ; in use and closed
        bne     listnext
        jsr     isprogram
        bcs     listnext
listadd:
        ldx     nshown
        lda     tmp2
        sta     LIST,x
        inc     nshown
listnext:
        inc     tmp2
        lda     tmp2
        cmp     #64
        bne     listentry
listdone:
        clc
        rts

; Carry clear when the file of entry `ent` (at ep) starts with $FF $FF in a
; sector that belongs to it.
isprogram:
        ldy     #3
        lda     (ep),y
        sta     DAUX1
        iny
        lda     (ep),y
        sta     DAUX2
        ora     DAUX1
        beq     notprog
        jsr     sio
        bmi     notprog
        ldy     linkpos
        lda     SECBUF + 2,y
        cmp     #2
        bcc     notprog
        sta     tmp
        cpy     tmp
        bcc     notprog
        ldy     #0
        lda     (ep),y
        and     #$04
        bne     :+
        ldy     linkpos
        lda     SECBUF,y
        lsr
        lsr
        cmp     ent
        bne     notprog
:       lda     SECBUF
        and     SECBUF + 1
        cmp     #$FF
        bne     notprog
        clc
        rts
notprog:
        sec
        rts

; The whole screen: title, the page of entries, message, status and keys.
draw:
        lda     #0                      ; clear the 24 rows of 40
        sta     inv
        lda     SAVMSC
        sta     dp
        lda     SAVMSC + 1
        sta     dp + 1
        ldx     #4                      ; 4 * 240 = 960 bytes
:       ldy     #239
        lda     #0
:       sta     (dp),y
        dey
        cpy     #$FF
        bne     :-
        lda     dp
        clc
        adc     #240
        sta     dp
        bcc     :+
        inc     dp + 1
:       dex
        bne     :---

        lda     #0
        jsr     setrow
        ldy     #0
:       lda     title,y
        jsr     putc
        cpy     #40
        bne     :-

        jsr     pageof
        lda     #0
        sta     slot
drawslot:
        lda     page
        jsr     times36
        clc
        adc     slot
        cmp     nshown
        bcs     drawtail
        sta     tmp2
        lda     slot
        cmp     #PERCOL
        bcc     :+
        sbc     #PERCOL
:       clc
        adc     #FIRSTROW
        jsr     setrow
        ldy     #1
        lda     slot
        cmp     #PERCOL
        bcc     :+
        ldy     #21
:       lda     slot                    ; the key: A-Z, then 0-9
        cmp     #26
        bcc     :+
        adc     #'0' - 26 - 1           ; carry set
        bne     :++
:       adc     #'A'
:       jsr     putc
        iny
        lda     tmp2
        cmp     cursor
        bne     :+
        lda     #$80
        sta     inv
:       ldx     tmp2
        lda     LIST,x
        jsr     entryptr
        jsr     putname
        lda     #0
        sta     inv
        inc     slot
        lda     slot
        cmp     #PERPAGE
        bne     drawslot

drawtail:
        lda     #21                     ; message
        jsr     setrow
        ldx     msg
        lda     msglo,x
        sta     dp
        lda     msghi,x
        sta     dp + 1
        ldy     #0
        jsr     puts
        lda     #22                     ; page and BASIC
        jsr     setrow
        ldy     #0
        lda     nshown
        beq     nopage
        lda     #<txtpage
        sta     dp
        lda     #>txtpage
        sta     dp + 1
        jsr     puts
        lda     page
        clc
        adc     #'1'
        jsr     putc
        lda     #'/'
        jsr     putc
        lda     #0                      ; pages: (nshown + 35) / 36
        sta     tmp
        lda     nshown
:       inc     tmp
        sec
        sbc     #PERPAGE
        beq     :+
        bcs     :-
:       lda     tmp
        clc
        adc     #'0'
        jsr     putc
nopage:
        lda     hasbasic
        beq     drawkeys
        ldy     #20
        ldx     keep
        lda     basiclo,x
        sta     dp
        lda     basichi,x
        sta     dp + 1
        jsr     puts
drawkeys:
        lda     #23
        jsr     setrow
        lda     #<txtkeys
        sta     dp
        lda     #>txtkeys
        sta     dp + 1
        ldy     #0
        jmp     puts

; The name of the entry at ep: NAME.EXT, a folder with "/" behind it.
putname:
        sty     tmp
        ldy     #5
:       lda     (ep),y
        cmp     #$21
        bcc     :+                      ; blank or zero: the name ends
        jsr     putnamechar
        cpy     #13
        bne     :-
:       ldy     #13
        lda     (ep),y
        cmp     #$21
        bcc     noext
        lda     #'.'
        ldy     #12
        jsr     putnamechar
        ldy     #13
:       lda     (ep),y
        cmp     #$21
        bcc     noext
        jsr     putnamechar
        cpy     #16
        bne     :-
noext:
        ldy     #0
        lda     (ep),y
        and     #$10
        beq     :+
        lda     #'/'
        ldy     #12
        jsr     putnamechar
:       ldy     tmp
        rts
; Writes A at the name's column `tmp` and moves both on; Y is the entry's
; byte index, kept.
putnamechar:
        sty     tmp2
        ldy     tmp
        and     #$7F
        jsr     putc
        sty     tmp
        ldy     tmp2
        iny
        rts

; scr = SAVMSC + A * 40.
setrow:
        tax
        lda     SAVMSC
        sta     scr
        lda     SAVMSC + 1
        sta     scr + 1
:       dex
        bmi     :+
        lda     scr
        clc
        adc     #40
        sta     scr
        bcc     :-
        inc     scr + 1
        bne     :-
:       rts

; Writes the ATASCII character A at column Y of the row, in screen code, and
; moves Y on.
putc:
        cmp     #$20
        bcc     :+
        cmp     #$60
        bcs     :++
        sec
        sbc     #$20
        jmp     :++
:       adc     #$40                    ; carry clear
:       ora     inv
        sta     (scr),y
        iny
        rts

; Writes the zero-ended text at dp from column Y.
puts:
        sty     tmp
        ldx     #0
:       stx     tmp2
        ldy     tmp2
        lda     (dp),y
        beq     :+
        ldy     tmp
        jsr     putc
        sty     tmp
        ldx     tmp2
        inx
        bne     :-
:       ldy     tmp
        rts

txtnone: .byte  0
txtload: .byte  "CANNOT LOAD THE PROGRAM", 0
txtread: .byte  "CANNOT READ THE FOLDER", 0
txtdeep: .byte  "FOLDERS NESTED TOO DEEP", 0
txtempty: .byte "NO PROGRAMS HERE", 0
msglo:  .byte   <txtnone, <txtload, <txtread, <txtdeep, <txtempty
msghi:  .byte   >txtnone, >txtload, >txtread, >txtdeep, >txtempty
txtpage: .byte  "PAGE ", 0
txtoff: .byte   "BASIC OFF (TAB)", 0
txton:  .byte   "BASIC ON (TAB)", 0
basiclo: .byte  <txtoff, <txton
basichi: .byte  >txtoff, >txton
txtkeys: .byte  "KEY/RETURN RUN SPACE PAGE ESC BACK", 0

; Keyboard code (Shift and Control dropped) to the slot of its key: A-Z
; 0-25, 0-9 26-35; $FF for any other key.
keytab:
        .byte   11, 9, $FF, $FF, $FF, 10, $FF, $FF      ; $00 L J ; . . K + *
        .byte   14, $FF, 15, 20, $FF, 8, $FF, $FF       ; $08 O . P U Ret I - =
        .byte   21, $FF, 2, $FF, $FF, 1, 23, 25         ; $10 V . C . . B X Z
        .byte   30, $FF, 29, 32, $FF, 31, 28, 27        ; $18 4 . 3 6 Esc 5 2 1
        .byte   $FF, $FF, $FF, 13, $FF, 12, $FF, $FF    ; $20 , Space . N . M / .
        .byte   17, $FF, 4, 24, $FF, 19, 22, 16         ; $28 R . E Y Tab T W Q
        .byte   35, $FF, 26, 33, $FF, 34, $FF, $FF      ; $30 9 . 0 7 . 8 < >
        .byte   5, 7, 3, $FF, $FF, 6, 18, 0             ; $38 F H D . . G S A
menuend:
        .assert menuend <= LIST, error, "the menu must end below its tables"
