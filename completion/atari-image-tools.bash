# Bash completion for the Atari image tools: treepak, imorph, unboxkit,
# unpak and unpakfs. Installed once under each program's name in
# share/bash-completion/completions/, where bash-completion loads it when
# the program's name is first completed; it can also be sourced directly.
#
# Completes the options, the letters of treepak's parameters and of unpak's
# blank disks, directories where a directory is expected, and image files
# (*.atr *.xfd *.scp *.dcm *.di, in any case) where an image is expected.

# Adds the lines that compgen prints for the arguments to COMPREPLY, each
# line one candidate as it stands (a file name with blanks or with "*" and
# "[" in it is not split or expanded again).
_ait_compgen() {
    local -a found
    mapfile -t found < <(compgen "$@")
    COMPREPLY+=("${found[@]}")
}

# Adds the words of $1 that begin with $2 to COMPREPLY.
_ait_words() {
    local IFS=$' \t\n'
    _ait_compgen -W "$1" -- "$2"
}

# Adds the letters of $1 that $2 begins with, in either case (a, A -> A).
_ait_letters() {
    local IFS=$' \t\n'
    _ait_compgen -W "$1" -- "${2^^}"
}

# Says that the candidates are file names: bash then quotes them and ends a
# directory with "/". Outside a completion (a test sourcing this file)
# compopt is refused, which does no harm.
_ait_file_names() {
    compopt -o filenames 2>/dev/null || true
}

# Adds the directories that begin with $1.
_ait_directories() {
    _ait_file_names
    _ait_compgen -d -- "$1"
}

# Adds the files of any kind that begin with $1.
_ait_files() {
    _ait_file_names
    _ait_compgen -f -- "$1"
}

# Adds the image files that begin with $1, and the directories on the way
# to them. $2, when given, is the extensions to take instead of all five
# (a list such as "atr xfd").
_ait_images() {
    _ait_file_names
    local -a extensions
    IFS=' ' read -r -a extensions <<<"${2:-atr xfd scp dcm di}"
    local name extension lower
    local -a names
    _ait_compgen -d -- "$1"
    mapfile -t names < <(compgen -f -- "$1")
    for name in "${names[@]}"; do
        [[ -d $name ]] && continue
        lower=${name,,}
        for extension in "${extensions[@]}"; do
            if [[ $lower == *."$extension" ]]; then
                COMPREPLY+=("$name")
                break
            fi
        done
    done
}

# Bash splits words at ":", so a DOS path (C:\GAMES\) arrives as three
# words. Sets _ait_cwords and _ait_cword to COMP_WORDS and COMP_CWORD with
# the words that touch a ":" in the command line joined again.
_ait_join_colons() {
    _ait_cwords=()
    _ait_cword=0
    local line=$COMP_LINE i word gap glue=0
    for ((i = 0; i < ${#COMP_WORDS[@]}; i++)); do
        word=${COMP_WORDS[i]}
        gap=$line  # the blanks before the word; all that is left for an empty one
        [[ -n $word ]] && gap=${line%%"$word"*}
        line=${line:${#gap}+${#word}}
        if ((i > 0 && ${#gap} == 0)) && [[ $word == :* || $glue == 1 ]]; then
            _ait_cwords[-1]+=$word
        else
            _ait_cwords+=("$word")
        fi
        glue=0
        [[ $word == *: ]] && glue=1
        ((i == COMP_CWORD)) && _ait_cword=$((${#_ait_cwords[@]} - 1))
    done
}

# treepak [OPTION...] SOURCE IMAGE DENSITY KIND FORMAT SUBDIRS
_treepak() {
    COMPREPLY=()
    local _ait_cwords _ait_cword
    _ait_join_colons
    local -a COMP_WORDS=("${_ait_cwords[@]}")
    local COMP_CWORD=$_ait_cword
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local before=""
    ((COMP_CWORD >= 2)) && before=${COMP_WORDS[COMP_CWORD - 2]}
    # A DOS path: no host file to offer.
    [[ $cur == *:* ]] && return
    local options="--dos-files --no-dos-files --dup-sys --no-dup-sys --dos-folder --best-fit
        --add-at-end --from-first --volume --main --no-main --menu --help -h --version --"

    # The value of an option: "--dos-folder DIR", "--dos-folder=DIR" (which
    # bash splits at the "=").
    if [[ $prev == --dos-folder || ($prev == = && $before == --dos-folder) ]]; then
        _ait_directories "$cur"
        return
    fi
    if [[ $cur == = && $prev == --dos-folder ]]; then
        _ait_directories ""
        return
    fi
    if [[ $cur == --dos-folder=* ]]; then
        local folder
        local -a folders
        _ait_file_names
        mapfile -t folders < <(compgen -d -- "${cur#*=}")
        for folder in "${folders[@]}"; do COMPREPLY+=("--dos-folder=$folder"); done
        return
    fi
    if [[ $prev == --volume || ($prev == = && $before == --volume) || ($cur == = && $prev == --volume) ]]; then
        return  # a name of the user's choice
    fi

    # Which parameter the word is: options come before the first one.
    local i=1 n=0 inOptions=1 word
    while ((i < COMP_CWORD)); do
        word=${COMP_WORDS[i]}
        if ((inOptions)); then
            case $word in
                --) inOptions=0 ;;
                --dos-folder | --volume)
                    if [[ ${COMP_WORDS[i + 1]} == = ]]; then ((i += 2)); else ((i += 1)); fi ;;
                -?*) ;;
                "") ;;
                *) inOptions=0; ((n += 1)) ;;
            esac
        elif [[ -n ${word// /} ]]; then
            ((n += 1))
        fi
        ((i += 1))
    done

    if ((inOptions)) && [[ $cur == -* ]]; then
        _ait_words "$options" "$cur"
        return
    fi
    case $n in
        0) _ait_directories "$cur" ;;  # SOURCE: a directory (a mask may follow)
        1) _ait_images "$cur" "atr xfd" ;;  # IMAGE: an image file, or a directory for them
        2) _ait_letters "S M D Q 7 1 H" "$cur" ;;  # DENSITY
        3) _ait_letters "A X" "$cur" ;;  # KIND
        4) _ait_letters "D M B O S X Y" "$cur" ;;  # FORMAT
        5) _ait_letters "Y N" "$cur" ;;  # SUBDIRS
    esac
}

# imorph [options] sourcefile [destfile]; options and files in any order.
_imorph() {
    COMPREPLY=()
    local cur=${COMP_WORDS[COMP_CWORD]}
    if [[ $cur == -* ]]; then
        _ait_words "-help -? -h --help --version -v -atr -a -di -xfd -x -scp -s -dcm -d -batch
            -batchmode -b -errstop -over -overwrite -autorepair -norepair -test -classic" "$cur"
        return
    fi
    _ait_images "$cur"
}

# unboxkit atrname.atr file | unboxkit -c file image.atr
_unboxkit() {
    COMPREPLY=()
    local cur=${COMP_WORDS[COMP_CWORD]} first=${COMP_WORDS[1]}
    if ((COMP_CWORD == 1)); then
        if [[ $cur == -* ]]; then
            _ait_words "-c -h --help --version" "$cur"
        else
            _ait_images "$cur" "atr"
        fi
        return
    fi
    case $first in
        -h | --help | --version) ;;
        -c)
            case $COMP_CWORD in
                2) _ait_files "$cur" ;;  # the binary-load file
                3) _ait_images "$cur" "atr xfd" ;;  # the image to make
            esac ;;
        *) ((COMP_CWORD == 2)) && _ait_files "$cur" ;;  # the file to write
    esac
}

# Prints the word $1 as the shell would pass it on: quotes ('my disk.atr',
# "my disk.atr") and backslashes (my\ disk.atr) taken away, a leading "~/"
# made the home directory. Nothing is expanded or run.
_ait_dequote() {
    local word=$1 out="" quote="" c i
    for ((i = 0; i < ${#word}; i++)); do
        c=${word:i:1}
        if [[ $quote == "'" ]]; then
            if [[ $c == "'" ]]; then quote=""; else out+=$c; fi
        elif [[ $quote == '"' ]]; then
            if [[ $c == '"' ]]; then
                quote=""
            elif [[ $c == '\' && ${word:i+1:1} == [\\\"\$\`] ]]; then
                out+=${word:i+1:1}
                ((i += 1))
            else
                out+=$c
            fi
        elif [[ $c == "'" || $c == '"' ]]; then
            quote=$c
        elif [[ $c == '\' ]]; then
            out+=${word:i+1:1}
            ((i += 1))
        else
            out+=$c
        fi
    done
    [[ $out == "~/"* ]] && out=$HOME/${out#"~/"}
    printf '%s' "$out"
}

# Adds the paths inside the image $1 (as typed) that begin with $2, in
# either case, one level at a time as unpak lists them: the files and the
# directories (GAMES/) of the directory $2 is in, so that a directory is
# entered by going on typing. With $3 "dirs" only the directories; $4 is
# the partition of a hard disk (unpak -P), when one was given. Nothing
# when the image cannot be read.
_ait_image_paths() {
    local image IFS=$'\n' prefix=${2^^} path rest level
    image=$(_ait_dequote "$1")
    [[ -f $image ]] || return
    local -a listing
    local -A seen=()
    local -a partition=()
    [[ -n ${4:-} ]] && partition=(-P "$4")
    mapfile -t listing < <(unpak "${partition[@]}" -- "$image" 2>/dev/null |
        awk '$1 ~ /^[-d]/ { print $NF }')
    for path in "${listing[@]}"; do
        [[ $path == "$prefix"* ]] || continue
        rest=${path:${#prefix}}
        [[ -z $rest && $path == */ ]] && continue  # the directory typed whole
        level=$prefix${rest%%/*}
        [[ $rest == */* ]] && level+=/
        [[ $3 == dirs && $level != */ ]] && continue
        [[ -n ${seen[$level]:-} ]] && continue
        seen[$level]=1
        COMPREPLY+=("$level")
    done
    # A directory goes on with its files.
    if ((${#COMPREPLY[@]} == 1)) && [[ ${COMPREPLY[0]} == */ ]]; then
        compopt -o nospace 2>/dev/null || true
    fi
}

# unpak [-x|-c|-p|-a|-d|-r|-m|-n] [options] IMAGE ...
_unpak() {
    COMPREPLY=()
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}

    # The command, the image, and how many parameters stand before the word.
    local i=1 n=0 command="" image="" partition="" word
    while ((i < COMP_CWORD)); do
        word=${COMP_WORDS[i]}
        case $word in
            -x | -c | -p | -a | -d | -r | -m | -n | --fix) command=$word ;;
            -P | --partition) ((i += 1)); partition=${COMP_WORDS[i]:-} ;;
            --partition=*) partition=${word#--partition=} ;;
            -B | -C) ((i += 1)) ;;
            -?*) ;;
            *)
                ((n == 0)) && image=$word
                ((n += 1)) ;;
        esac
        ((i += 1))
    done

    case $prev in
        -B) _ait_directories "$cur"; return ;;  # the DOS folder of a bootable blank disk
        -C) [[ -n $image ]] && _ait_image_paths "$image" "$cur" dirs "$partition"; return ;;  # a directory inside the image
        -P | --partition) return ;;  # a partition's number
    esac

    if [[ $cur == -* ]]; then
        local options="-f -l -autorepair -P --partition -h --help --version"
        [[ -z $command ]] && options="-x -c -p -a -d -r -m -n --fix --menu $options"
        [[ $command == -a ]] && options="$options -C"
        [[ $command == -n ]] && options="$options -B --menu"
        _ait_words "$options" "$cur"
        return
    fi
    if ((n == 0)); then
        _ait_images "$cur"
        return
    fi
    case $command in
        -x) ((n == 1)) && _ait_directories "$cur" ;;  # DIR; then a MASK
        -a) _ait_files "$cur" ;;  # the host files to add
        -p | -r) ((n == 1)) && _ait_image_paths "$image" "$cur" "" "$partition" ;;  # NAME, OLD
        -d) _ait_image_paths "$image" "$cur" "" "$partition" ;;  # NAME...
        -n)
            case $n in
                1) _ait_letters "S M D Q 7 1 H" "$cur" ;;  # DENSITY
                2) _ait_letters "D M S X B 3" "$cur" ;;  # FORMAT
            esac ;;
    esac
}

# unpakfs IMAGE MOUNTPOINT [-o OPTIONS] [-f] [-d]
_unpakfs() {
    COMPREPLY=()
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    if [[ $prev == -o ]]; then
        # -o takes a list: the word after its last "," is completed.
        local head="" tail=$cur value
        if [[ $cur == *,* ]]; then head=${cur%,*},; tail=${cur##*,}; fi
        local -a values
        local IFS=$' \t\n'
        mapfile -t values < <(compgen -W "ro allow_other autorepair strictnames uid= gid= umask=
            fmask= dmask= partition=" -- "$tail")
        for value in "${values[@]}"; do COMPREPLY+=("$head$value"); done
        # A value follows "uid=" and the like.
        if ((${#COMPREPLY[@]} == 1)) && [[ ${COMPREPLY[0]} == *= ]]; then
            compopt -o nospace 2>/dev/null || true
        fi
        return
    fi
    local i=1 n=0 word
    while ((i < COMP_CWORD)); do
        word=${COMP_WORDS[i]}
        case $word in
            -o) ((i += 1)) ;;
            -?*) ;;
            *) ((n += 1)) ;;
        esac
        ((i += 1))
    done
    if [[ $cur == -* ]]; then
        _ait_words "-o -f -d -h --help -V --version" "$cur"
        return
    fi
    case $n in
        0) _ait_images "$cur" ;;  # IMAGE
        1) _ait_directories "$cur" ;;  # MOUNTPOINT
    esac
}

complete -F _treepak treepak
complete -F _imorph imorph
complete -F _unboxkit unboxkit
complete -F _unpak unpak
complete -F _unpakfs unpakfs
