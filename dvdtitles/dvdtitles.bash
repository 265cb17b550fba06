# bash completion for dvdtitles: its options, files for --library, files
# and folders for PATHs. A name with spaces, quotes or other shell
# characters is one candidate, quoted by readline as it is inserted.

# The word as the shell will read it, in REPLY: bash hands the function the
# word with its opening quote taken off but its backslashes kept. Inside
# single quotes a backslash is itself; inside double quotes it escapes only
# " \ $ and `.
_dvdtitles_dequote() {
    local word=$1 typed=$2 result='' character i
    if [[ $typed == \'* ]]; then
        REPLY=$word
        return
    fi
    for ((i = 0; i < ${#word}; ++i)); do
        character=${word:i:1}
        if [[ $character == '\' ]] && ((i + 1 < ${#word})) &&
           [[ $typed != \"* || ${word:i+1:1} == [\"\\\$\`] ]]; then
            ((++i))
            character=${word:i:1}
        fi
        result+=$character
    done
    REPLY=$result
}

_dvdtitles() {
    local word=$2 previous=$3 typed=${COMP_WORDS[COMP_CWORD]} i
    # `--library="A B` reaches here as the words --library, = and "A B.
    if [[ $previous == = ]] && ((COMP_CWORD >= 2)); then
        previous=${COMP_WORDS[COMP_CWORD - 2]}
    fi
    COMPREPLY=()
    case $previous in
        --max-depth | --min-length)
            # A number: no file names, not even bash's own.
            compopt +o bashdefault +o default 2>/dev/null
            return ;;
        --kind)
            mapfile -t COMPREPLY < <(compgen -W 'feature episode playAll duplicate decoy extra feature,episode' -- "$word")
            return ;;
        --library) ;;
        *)
            # After `--` every word is a PATH, even one that begins with -.
            for ((i = 1; i < COMP_CWORD; ++i)); do
                [[ ${COMP_WORDS[i]} == -- ]] && break
            done
            if [[ $word == -* ]] && ((i == COMP_CWORD)); then
                mapfile -t COMPREPLY < <(compgen -W '--json --jsonl --csv --summary --map-only --quiet
                    --chapters --streams --main-only --min-length --kind
                    --verbose --max-depth --library --help --version -h -V --' -- "$word")
                return
            fi ;;
    esac
    _dvdtitles_dequote "$word" "$typed"
    # One name a line, never split at spaces nor expanded as a pattern.
    mapfile -t COMPREPLY < <(compgen -f -- "$REPLY")
}
complete -o filenames -o bashdefault -F _dvdtitles dvdtitles
