# bash completion for tempolet, tempolet-check and tempolet-run.
# Installed once per program name, so that bash-completion loads it for any of them.

# File names, through bash-completion when it is loaded.
_tempolet_filenames()
{
    if declare -F _filedir >/dev/null; then
        _filedir
    else
        compopt -o filenames 2>/dev/null
        local IFS=$'\n'
        COMPREPLY=($(compgen -f -- "$1"))
    fi
}

# tempolet EVENTFILE
_tempolet()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    COMPREPLY=()
    ((COMP_CWORD == 1)) && _tempolet_filenames "$cur"
}

# tempolet-check [OPTION]... EVENTFILE
_tempolet_check()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()
    case $prev in
        --next | --from) return ;;
        --calendar)
            COMPREPLY=($(date +%Y-%m))
            return
            ;;
        --export-systemd)
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -d -- "$cur"))
            return
            ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--next --from --calendar --json --strict
            --export-systemd --export-crontab --reorder --help --version -h -V' -- "$cur"))
    else
        _tempolet_filenames "$cur"
    fi
}

# tempolet-run COMMAND [ARGUMENT]...: completed as the command itself would be.
_tempolet_run()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    COMPREPLY=()
    if declare -F _command_offset >/dev/null; then
        _command_offset 1
    elif ((COMP_CWORD == 1)); then
        COMPREPLY=($(compgen -c -- "$cur"))
    else
        _tempolet_filenames "$cur"
    fi
}

complete -F _tempolet tempolet
complete -F _tempolet_check tempolet-check
complete -F _tempolet_run tempolet-run
