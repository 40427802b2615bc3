# Bash completion for picconv: commands, options, and the values of the
# options that take a name (directions, reductions, dithers, encoders).

_picconv() {
  local cur prev command i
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

  case "$prev" in
    -d|--direction)
      COMPREPLY=($(compgen -W "bmp2jpg bmp2gif jpg2bmp jpg2gif gif2bmp gif2jpg" -- "$cur")); return ;;
    --to)
      COMPREPLY=($(compgen -W "bmp jpg gif png webp" -- "$cur")); return ;;
    -o|--output-dir)
      if [[ "$command" == animate ]]; then COMPREPLY=($(compgen -f -- "$cur")); else COMPREPLY=($(compgen -d -- "$cur")); fi
      return ;;
    --output)
      COMPREPLY=($(compgen -f -- "$cur")); return ;;
    --reduction)
      COMPREPLY=($(compgen -W "keep system20 halftone systemgray blackwhite grayramp websafe octree octreesystem best" \
                   -- "$cur")); return ;;
    --dither)
      COMPREPLY=($(compgen -W "closest floyd-steinberg stucki sierra jajuni steve-arche burkes none" -- "$cur"))
      return ;;
    --encoder)
      COMPREPLY=($(compgen -W "lzw rle" -- "$cur")); return ;;
    --bits)
      COMPREPLY=($(compgen -W "1 2 3 4 5 6 7 8" -- "$cur")); return ;;
    --background)
      COMPREPLY=($(compgen -W "white black" -- "$cur")); return ;;
    --frame)
      COMPREPLY=($(compgen -W "1 all" -- "$cur")); return ;;
    -j|--jobs|--quality|--colors|--resize|--delay|--loop)
      return ;;
    --files-from)
      COMPREPLY=($(compgen -f -- "$cur")); return ;;
  esac

  if [[ "$cur" == -* ]]; then
    local options
    case "$command" in
      convert)
        options="-d --direction --to -o --output-dir --keep-dates --overwrite --encoder --reduction --dither --bits --colors --quality --lossless --background --frame
                 --auto-orient --resize --keep-going -j --jobs -q --quiet -r --recursive --files-from -0 --null --json --strict --stdout -h --help" ;;
      copy) options="--encoder --reduction --dither --bits --colors --optimize -h --help" ;;
      info) options="-h --help" ;;
      animate) options="-o --output --delay --loop --reduction --dither --bits --colors --auto-orient -h --help" ;;
    esac
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
    return
  fi
  COMPREPLY=($(compgen -f -- "$cur"))
}

complete -o filenames -F _picconv picconv
