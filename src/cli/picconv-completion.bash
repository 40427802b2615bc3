# Bash completion for picconv: commands, options, the values of the options
# that take a name (directions, reductions, dithers, encoders), also after
# "=" (--reduction=oct), and as files only folders and the files the command
# reads: a direction's source kind, the other kinds going --to a kind.

# The folders and the files with one of the extensions (any case) that
# start with $1.
_picconv_pictures() {
  local word="$1" name extension wanted
  shift
  local IFS=$'\n'
  COMPREPLY=()
  for name in $(compgen -f -- "$word"); do
    if [[ -d "$name" ]]; then COMPREPLY+=("$name"); continue; fi
    extension="${name##*.}"
    [[ "$extension" == "$name" ]] && continue
    for wanted in "$@"; do
      if [[ "${extension,,}" == "$wanted" ]]; then COMPREPLY+=("$name"); break; fi
    done
  done
}

# The extensions of a kind: jpg stands for jpg and jpeg.
_picconv_extensions() {
  case "$1" in
    jpg|jpeg) echo "jpg jpeg" ;;
    bmp|gif|png|webp) echo "$1" ;;
  esac
}

# The extensions of the files the command line so far reads.
_picconv_sources() {
  local command="$1" i word direction="" kind="" all="bmp jpg jpeg gif png webp"
  for ((i = 1; i < COMP_CWORD; i++)); do
    word="${COMP_WORDS[i]}"
    case "$word" in
      -d|--direction) direction="${COMP_WORDS[i+1]}" ;;
      --direction=*) direction="${word#*=}" ;;
      -d?*) direction="${word#-d}" ;;
      --to) kind="${COMP_WORDS[i+1]}" ;;
      --to=*) kind="${word#*=}" ;;
    esac
  done
  direction="${direction,,}"
  kind="${kind,,}"
  case "$command" in
    copy) echo "gif"; return ;;
    info|animate) echo "$all"; return ;;
  esac
  case "$direction" in
    0|1) echo "bmp"; return ;;
    2|3) echo "jpg jpeg"; return ;;
    4|5) echo "gif"; return ;;
    ?*2*) _picconv_extensions "${direction%%2*}"; return ;;
  esac
  if [[ -n "$kind" ]]; then
    local extension out=""
    for extension in $all; do
      [[ " $(_picconv_extensions "$kind") " == *" $extension "* ]] || out+="$extension "
    done
    echo "$out"
    return
  fi
  echo "$all"
}

_picconv() {
  local cur prev command i prefix=""
  cur="${COMP_WORDS[COMP_CWORD]}"
  prev="${COMP_WORDS[COMP_CWORD-1]}"
  command=""
  for ((i = 1; i < COMP_CWORD; i++)); do
    case "${COMP_WORDS[i]}" in
      convert|info|copy|animate) command="${COMP_WORDS[i]}"; break ;;
    esac
  done

  if [[ -z "$command" ]]; then
    COMPREPLY=($(compgen -W "convert info copy animate help --help --version" -- "$cur"))
    return
  fi

  # An option's value after "=": one word where "=" does not break words
  # (--reduction=oct), else the option, "=" and the value as words of their own.
  if [[ "$cur" == --*=* ]]; then
    prev="${cur%%=*}"
    cur="${cur#*=}"
    prefix="$prev="
  elif [[ "$cur" == "=" && "$prev" == --* ]]; then
    cur=""
  elif [[ "$prev" == "=" && $COMP_CWORD -ge 2 ]]; then
    prev="${COMP_WORDS[COMP_CWORD-2]}"
  fi
  _picconv_value "$command" "$prev" "$cur" && {
    [[ -n "$prefix" ]] && COMPREPLY=("${COMPREPLY[@]/#/$prefix}")
    return
  }

  if [[ "$cur" == -* ]]; then
    local options
    case "$command" in
      convert)
        options="-d --direction --to -o --output-dir --keep-dates --overwrite --encoder --reduction --dither --bits --colors --quality --lossless --background --frame
                 --auto-orient --resize --keep-going -j --jobs -q --quiet -r --recursive --files-from -0 --null --json --strict --stdout -h --help" ;;
      copy) options="--encoder --reduction --dither --bits --colors --optimize -h --help" ;;
      info) options="-h --help" ;;
      animate) options="-o --output --delay --loop --reduction --dither --bits --colors --auto-orient --strict -h --help" ;;
    esac
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
    return
  fi
  # shellcheck disable=SC2046
  _picconv_pictures "$cur" $(_picconv_sources "$command")
}

# The values of option $2 of command $1 that start with $3; false when $2
# takes no value to complete.
_picconv_value() {
  local command="$1" prev="$2" cur="$3"
  case "$prev" in
    -d|--direction)
      COMPREPLY=($(compgen -W "bmp2jpg bmp2gif jpg2bmp jpg2gif gif2bmp gif2jpg" -- "$cur")); return 0 ;;
    --to)
      COMPREPLY=($(compgen -W "bmp jpg gif png webp" -- "$cur")); return 0 ;;
    -o|--output-dir)
      if [[ "$command" == animate ]]; then COMPREPLY=($(compgen -f -- "$cur")); else COMPREPLY=($(compgen -d -- "$cur")); fi
      return 0 ;;
    --output)
      COMPREPLY=($(compgen -f -- "$cur")); return 0 ;;
    --reduction)
      COMPREPLY=($(compgen -W "keep system20 halftone systemgray blackwhite grayramp websafe octree octreesystem best" \
                   -- "$cur")); return 0 ;;
    --dither)
      COMPREPLY=($(compgen -W "closest floyd-steinberg stucki sierra jajuni steve-arche burkes none" -- "$cur"))
      return 0 ;;
    --encoder)
      COMPREPLY=($(compgen -W "lzw rle" -- "$cur")); return 0 ;;
    --bits)
      COMPREPLY=($(compgen -W "1 2 3 4 5 6 7 8" -- "$cur")); return 0 ;;
    --background)
      COMPREPLY=($(compgen -W "white black gray silver red maroon yellow olive lime green aqua teal blue navy fuchsia
                   purple orange" -- "$cur")); return 0 ;;
    --frame)
      COMPREPLY=($(compgen -W "1 last all" -- "$cur")); return 0 ;;
    -j|--jobs|--quality|--colors|--resize|--delay|--loop)
      COMPREPLY=(); return 0 ;;
    --files-from)
      COMPREPLY=($(compgen -f -- "$cur")); return 0 ;;
  esac
  return 1
}

complete -o filenames -F _picconv picconv
