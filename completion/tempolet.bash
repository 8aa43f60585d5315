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
    # --export-crontab=FLAVOR. Where COMP_WORDBREAKS holds "=", as it does by
    # default, bash makes the "=" a word of its own: right after it the word is
    # "=" and readline completes the empty text behind it ($2), and after a
    # letter the "=" is the word before. Without it the word stays whole.
    if [[ $cur == = && $prev == --export-crontab ]]; then
        COMPREPLY=($(compgen -W 'debian cronie' -- "${2-}"))
        return
    fi
    if [[ $prev == = ]] && ((COMP_CWORD > 1)) &&
        [[ ${COMP_WORDS[COMP_CWORD - 2]} == --export-crontab ]]; then
        COMPREPLY=($(compgen -W 'debian cronie' -- "$cur"))
        return
    fi
    if [[ $cur == --export-crontab=* ]]; then
        COMPREPLY=($(compgen -P --export-crontab= -W 'debian cronie' -- "${cur#*=}"))
        return
    fi
    case $prev in
        --next | --from | --since) return ;;
        --calendar)
            COMPREPLY=($(date +%Y-%m))
            return
            ;;
        --export-systemd)
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -d -- "$cur"))
            return
            ;;
        --records)
            _tempolet_filenames "$cur"
            return
            ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--next --from --calendar --json --strict
            --export-systemd --export-crontab --status --records --missed --since --reorder \
            --in-place --help --version -i -h -V' -- "$cur"))
    else
        _tempolet_filenames "$cur"
    fi
}

# tempolet-run [OPTION]... [--] COMMAND [ARGUMENT]...: the options, then the command
# completed as the command itself would be.
_tempolet_run()
{
    local cur=${COMP_WORDS[COMP_CWORD]} i=1
    COMPREPLY=()
    # The first word that is no option, nor an option's value, starts the command.
    # Bash splits --time-limit=2h into three words, a value apart into two.
    while ((i < COMP_CWORD)); do
        case ${COMP_WORDS[i]} in
            --) ((i++)); break ;;
            --time-limit | --kill-after | --on-failure)
                [[ ${COMP_WORDS[i + 1]} == = ]] && ((i++))
                ((i += 2))
                ;;
            -*) ((i++)) ;;
            *) break ;;
        esac
    done
    if ((i > COMP_CWORD)); then
        return  # an option's value: a span or a command line of the user's own
    fi
    if ((i == COMP_CWORD)) && [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--time-limit= --kill-after= --on-failure= --help --version
            -h -V --' -- "$cur"))
        [[ ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
    elif declare -F _command_offset >/dev/null; then
        _command_offset "$i"
    elif ((i == COMP_CWORD)); then
        COMPREPLY=($(compgen -c -- "$cur"))
    else
        _tempolet_filenames "$cur"
    fi
}

complete -F _tempolet tempolet
complete -F _tempolet_check tempolet-check
complete -F _tempolet_run tempolet-run
