# bash completion for dvdtitles: its options, files for --library, files
# and folders for PATHs.
_dvdtitles() {
    local current=${COMP_WORDS[COMP_CWORD]} previous=${COMP_WORDS[COMP_CWORD-1]}
    case $previous in
        --library)
            COMPREPLY=($(compgen -f -- "$current"))
            return ;;
        --max-depth)
            COMPREPLY=()
            return ;;
    esac
    if [[ $current == -* ]]; then
        COMPREPLY=($(compgen -W '--json --jsonl --csv --summary --map-only --quiet --verbose --max-depth
            --library --help --version -h -V --' -- "$current"))
    else
        COMPREPLY=($(compgen -f -- "$current"))
    fi
}
complete -o filenames -o bashdefault -F _dvdtitles dvdtitles
