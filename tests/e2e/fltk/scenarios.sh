#!/usr/bin/env bash
# Conversions through the real windows, one scenario per run: scenarios.sh NAME
#   convert            site1.dat converted (the please-wait window up and centred meanwhile,
#                      the unconverted lines listed), another pass with the preset file, No
#   cancel             cancel, No (the dialog comes back) by Escape and by Tab Return, then
#                      cancel, Yes: the program ends
#   already_converted  converted.dat: Retry brings the dialog back; cancel, Yes
#   read_only          as user nobody in a folder it cannot write: the failure box, then Escape
#                      at "another file?" after the failure: the program ends
#   dismissals         Escape at each question ends the program as No or Cancel would, and no
#                      file is written that was not written before
#   typeahead          keys and a click given during the please-wait window's pause answer none
#                      of the boxes that follow it
#   gtk3_chooser       the desktop's chooser from GTK 3: a fresh one selects nothing, so Return
#                      chooses nothing, and a name typed is chosen; the next pass's, and the
#                      one after a cancel taken back, select the file chosen before
#   gtk2_chooser       the same with GTK 2, GTK 3 hidden from the program
#   no_other_files     a conversion, traced: the program creates or changes no file but the copy
#                      and its temporary file, in the tests' home or anywhere else
#   given_file         started with one file, as the menu entry starts it: after the splash it goes
#                      straight to the confirmation, and "another file?" Yes brings the dialog
#   given_files        started with five: one confirmation naming the copies (one replacing a
#                      file), one please-wait window, one summary naming the files not converted
#   given_file_no      started with a file: No to the confirmation ends the program, nothing written
#   file_text          a line of Windows-1252 letters that cannot be converted (abc \xE9 87): the box
#                      shows it as the copy holds it, decoded (ABC É 87), says it is still in the
#                      old firmware's codes, and Ctrl+C copies that
#                      text; a relative path given with ".." is shown absolute and normal
TEST_NAME=${1:-scenarios}
source "$(dirname "$0")/lib.sh"

readonly DATA="$WORK/data"
readonly WAIT_W=314 WAIT_H=175   # 4710 x 2625 twips
# Label1 of the wait window, in its client area: Frame1 at 4,4 plus 12,42; 265x69.
readonly LABEL1_X=16 LABEL1_Y=46 LABEL1_W=265 LABEL1_H=69

# confirmation COPY [replaces]: the confirmation, saying so when a file is at the copy's name.
confirmation() {
  echo "Your orginal dat file will be untouched but a copy will be made, named $1.${2:+ A file of\
 that name is already there, and the copy will replace it.} Do you wish to continue?"
}
readonly ANOTHER="Would you like to convert another .dat file?"
readonly UNCONVERTED='These macro lines could not be converted. The copy holds them as shown:\\n\\n'
readonly UNCONVERTED_ONE='This macro line could not be converted. The copy holds it as shown:\\n\\n'
readonly STILL_OLD="\\\\n\\\\nThey still hold the old firmware's codes, which the new firmware takes\
 for others: correct them in the copy before the copy is loaded."
readonly STILL_OLD_ONE="\\\\n\\\\nIt still holds the old firmware's codes, which the new firmware takes\
 for others: correct it in the copy before the copy is loaded."
readonly ALREADY="This dat file has already been converted for use with Version 8.053.\
 Please choose another file"
readonly CANCEL_QUESTION="Are you sure you want to cancel?"
readonly TITLE="Dat File Converter"

# The folder holds exactly these files (names, sorted).
assert_folder_holds() {
  local actual
  actual=$(cd "$DATA" && ls -A | sort | tr '\n' ' ')
  [ "$actual" = "$* " ] || fail "the folder holds '$actual', expected '$* '"
}

# The please-wait window: shown centred and painted while the copy is made, then gone.
expect_wait_window() {
  local copy=$1 wait x y w h
  wait_until "the please-wait window" eval 'wait=$(window_with_role Wait)'
  read -r x y w h < <(client_geometry "$wait")
  [ "$w $h" = "$WAIT_W $WAIT_H" ] || fail "the please-wait window's client area is ${w}x$h"
  assert_centred "$wait"
  [ -z "$(window_title "$wait")" ] || fail "the please-wait window has a caption"
  # The program sleeps now, processing no events: what is on the screen was painted before.
  import -window root "$WORK/wait-screen.png"
  assert_dialog_frame "$wait" "$WORK/wait-screen.png"
  assert_text_painted "the please-wait window" $((x + LABEL1_X)) $((y + LABEL1_Y)) \
    $LABEL1_W $LABEL1_H "$WORK/wait-screen.png"
  shot "$TEST_NAME-wait" "$wait"
  if [ -n "$copy" ]; then
    wait_until "the copy to be written" test -e "$copy"
    viewable "$wait" || fail "the please-wait window went before the copy was written"
  fi
  wait_until "the please-wait window to go" eval '! viewable "$wait"'
  assert_form1_never_mapped
}

scenario_convert() {
  cp "$FIXTURES/dat/site1.dat" "$DATA/"
  local copy="$DATA/site1_converted.dat" box chooser
  start_program "$DATA"

  chooser=$(wait_chooser)
  shot "$TEST_NAME-dialog" "$chooser"
  choose_in_chooser "$chooser" site1.dat
  box=$(expect_box confirm "$TITLE" "$(confirmation "$copy")")
  answer "$box" Return
  expect_wait_window "$copy"
  box=$(expect_box unconverted "$TITLE" \
    "${UNCONVERTED}Macro(7): 87 JUMP 88\\\\nMacro(10): 87  88$STILL_OLD")
  answer "$box" Return
  # Lines still in the old codes: the conversion is not called complete.
  box=$(expect_box another "$TITLE" "$ANOTHER")
  cmp "$copy" "$FIXTURES/dat/site1_converted.golden.dat" || fail "the copy differs from the golden"
  cmp "$DATA/site1.dat" "$FIXTURES/dat/site1.dat" || fail "the original was changed"
  answer "$box" Return

  # The next pass presets the file chosen before: Return alone chooses it again.
  chooser=$(wait_chooser)
  xdotool key Return
  wait_until "the dialog to close" eval '! viewable "$chooser"'
  box=$(expect_box confirm-again "$TITLE" "$(confirmation "$copy" replaces)")
  answer "$box" Escape
  expect_exit 0
  assert_folder_holds site1.dat site1_converted.dat
}

scenario_cancel() {
  cp "$FIXTURES/dat/site1.dat" "$DATA/"
  local box chooser
  start_program "$DATA"
  # No (the dialog again) by Escape, and by moving the focus to No; then Yes, the default.
  local round=0 keys
  for keys in "Escape" "Tab Return" "Return"; do
    round=$((round + 1))
    chooser=$(wait_chooser)
    xdotool key Escape
    box=$(expect_box "cancel-question-$round" "$TITLE" "$CANCEL_QUESTION")
    # shellcheck disable=SC2086
    answer "$box" $keys
  done
  expect_exit 0
  assert_folder_holds site1.dat
}

scenario_already_converted() {
  cp "$FIXTURES/dat/converted.dat" "$DATA/"
  local box chooser
  start_program "$DATA"
  chooser=$(wait_chooser)
  choose_in_chooser "$chooser" converted.dat
  box=$(expect_box confirm "$TITLE" "$(confirmation "$DATA/converted_converted.dat")")
  answer "$box" Return
  box=$(expect_box already "$TITLE" "$ALREADY")
  answer "$box" Return                       # Retry: the dialog again
  chooser=$(wait_chooser)
  xdotool key Escape
  box=$(expect_box cancel-question "$TITLE" "$CANCEL_QUESTION")
  answer "$box" Return
  expect_exit 0
  assert_folder_holds converted.dat
}

scenario_read_only() {
  cp "$FIXTURES/dat/site1.dat" "$DATA/"
  chmod 555 "$DATA"
  chmod 444 "$DATA/site1.dat"
  local copy="$DATA/site1_converted.dat" box chooser
  # Root may write anywhere; nobody may not.
  start_program "$DATA" setpriv --reuid=65534 --regid=65534 --clear-groups
  chooser=$(wait_chooser)
  choose_in_chooser "$chooser" site1.dat
  box=$(expect_box confirm "$TITLE" "$(confirmation "$copy")")
  answer "$box" Return
  expect_wait_window ""
  box=$(expect_box failure "$TITLE" "The converted copy $copy could not be made.*")
  answer "$box" Return
  box=$(expect_box another "$TITLE" "$ANOTHER")
  answer "$box" Escape
  expect_exit 0
  assert_folder_holds site1.dat
  cmp "$DATA/site1.dat" "$FIXTURES/dat/site1.dat" || fail "the original was changed"
}

# Escape at a question: the program ends as No (or Cancel) would, before any file is written that
# the answer Yes (or Retry) would write. One run per row:
#   the box, the fixture chosen, what the folder holds when the program has ended
scenario_dismissals() {
  local box_name fixture after box chooser stem
  while read -r box_name fixture after; do
    log "--- Escape at '$box_name' after choosing $fixture"
    rm -rf "${DATA:?}"/* && cp "$FIXTURES/dat/$fixture" "$DATA/"
    stem=${fixture%.dat}
    start_program "$DATA"
    chooser=$(wait_chooser)
    choose_in_chooser "$chooser" "$fixture"
    box=$(expect_box "$box_name-confirm" "$TITLE" "$(confirmation "$DATA/${stem}_converted.dat")")
    if [ "$box_name" != confirm ]; then
      answer "$box" Return
      case $box_name in
        already) box=$(expect_box "$box_name" "$TITLE" "$ALREADY") ;;
        another)
          expect_wait_window "$DATA/${stem}_converted.dat"
          box=$(expect_box "$box_name" "Conversion Complete!" "$ANOTHER") ;;
      esac
    fi
    answer "$box" Escape
    expect_exit 0
    # shellcheck disable=SC2086
    assert_folder_holds $after
  done <<'ROWS'
confirm   site1.dat      site1.dat
already   converted.dat  converted.dat
another   site2.dat      site2.dat site2_converted.dat
ROWS
}

# Return, Escape, "y" and a click given to the please-wait window while the program pauses: had
# they reached the boxes that follow, the list of unconverted lines and "another file?" would be
# answered unseen (the program would end, or the dialog come back).
scenario_typeahead() {
  cp "$FIXTURES/dat/site1.dat" "$DATA/"
  local copy="$DATA/site1_converted.dat" box chooser wait x y w h
  start_program "$DATA"
  chooser=$(wait_chooser)
  choose_in_chooser "$chooser" site1.dat
  box=$(expect_box confirm "$TITLE" "$(confirmation "$copy")")
  answer "$box" Return
  wait_until "the please-wait window" eval 'wait=$(window_with_role Wait)'
  # The copy is written before the pause begins.
  wait_until "the copy to be written" test -e "$copy"
  viewable "$wait" || fail "the please-wait window went before the keys could be typed"
  read -r x y w h < <(geometry "$wait")
  xdotool windowfocus "$wait" mousemove $((x + w / 2)) $((y + h / 2)) click 1
  xdotool key Return Escape y Return
  viewable "$wait" || fail "the please-wait window went while the keys were typed"
  wait_until "the please-wait window to go" eval '! viewable "$wait"'
  box=$(expect_box unconverted "$TITLE" "${UNCONVERTED}*")
  answer "$box" Return
  box=$(expect_box another "$TITLE" "$ANOTHER")
  answer "$box" Escape
  expect_exit 0
  assert_folder_holds site1.dat site1_converted.dat
}

# GTK as the program finds it: the paths the library cache gives for a library's name.
library_paths() { PATH=$PATH:/sbin ldconfig -p | awk -v name="$1" '$1 == name { print $NF }'; }

# The colour the stock theme of each GTK paints a selected row with (lib.sh picks the themes).
declare -A SELECTION_COLOUR=(
  [libgtk-3.so.0]='rgb(53,132,228)'         # Adwaita
  [libgtk-x11-2.0.so.0]='rgb(71,97,120)')   # GTK 2's built-in theme

# shows_selected_row WINDOW COLOUR: some line of the window's picture is COLOUR over more than half
# the window's width: a selected row (a focused entry's frame in that colour is far shorter).
shows_selected_row() {
  local x y w h
  read -r x y w h < <(geometry "$1")
  import -window root -crop "${w}x$h+$x+$y" +repage "$WORK/chooser.png"
  [ "$(convert "$WORK/chooser.png" -alpha off -fill black +opaque "$2" -fill white -opaque "$2" \
    -scale '1x!' -format '%[fx:maxima.r > 0.5]' info:)" = 1 ]
}

# The desktop's chooser, from GTK LIBRARY (libgtk-3.so.0 or libgtk-x11-2.0.so.0); the program is
# started with COMMAND_PREFIX... A fresh chooser selects nothing, so Return chooses nothing; a name
# typed then is chosen; the next pass's chooser offers the file chosen before, selected, and so
# does the one after a cancel taken back.
gtk_chooser_scenario() {
  local library=$1; shift
  local colour=${SELECTION_COLOUR[$library]} box chooser
  cp "$FIXTURES/dat/site1.dat" "$FIXTURES/dat/site2.dat" "$DATA/"
  rm "$PROGRAM_HOME/.fltk/fltk.org/fltk.prefs"  # FLTK's default: the desktop's chooser
  start_program "$DATA" "$@"
  chooser=$(wait_chooser)
  grep -q "/$library" "/proc/$PROGRAM_PID/maps" || fail "the chooser does not come from $library"
  shot "$TEST_NAME-fresh" "$chooser"
  ! shows_selected_row "$chooser" "$colour" || fail "a fresh chooser shows a file selected"
  xdotool key Return
  # GTK 2 takes typed text into a location field, which Return chooses. GTK 3 takes it as a search
  # of the folder, run once the typing pauses: Return chooses its selected hit, and does nothing
  # before the search has shown one.
  xdotool type --delay 15 site2.dat
  if [ "$library" = libgtk-3.so.0 ]; then
    wait_until "the search to show its hit selected" shows_selected_row "$chooser" "$colour"
  fi
  xdotool key Return
  wait_until "the dialog to close" eval '! viewable "$chooser"'
  box=$(expect_box confirm "$TITLE" "$(confirmation "$DATA/site2_converted.dat")")
  answer "$box" Return
  expect_wait_window "$DATA/site2_converted.dat"
  box=$(expect_box another "Conversion Complete!" "$ANOTHER")
  answer "$box" Return

  # The next pass's chooser, then the one after a cancel taken back, have the file chosen before
  # selected: Return chooses it again.
  chooser=$(wait_chooser)
  wait_until "the file chosen before to show selected" shows_selected_row "$chooser" "$colour"
  shot "$TEST_NAME-again" "$chooser"
  xdotool key Escape
  box=$(expect_box cancel-question "$TITLE" "$CANCEL_QUESTION")
  answer "$box" Escape                        # No: the dialog again
  chooser=$(wait_chooser)
  wait_until "the file chosen before to show selected" shows_selected_row "$chooser" "$colour"
  xdotool key Return
  wait_until "the dialog to close" eval '! viewable "$chooser"'
  box=$(expect_box confirm-again "$TITLE" "$(confirmation "$DATA/site2_converted.dat" replaces)")
  answer "$box" Escape
  expect_exit 0
  assert_folder_holds site1.dat site2.dat site2_converted.dat
}

# The chooser users get: GTK 3 where it is installed.
scenario_gtk3_chooser() {
  [ -n "$(library_paths libgtk-3.so.0)" ] ||
    fail "GTK 3 is not installed (scripts/install-deps.sh installs libgtk-3-0)"
  gtk_chooser_scenario libgtk-3.so.0
}

# The chooser of a desktop with GTK 2 alone: GTK 3, when installed, hidden from the program in a
# mount namespace of its own, where each of its files reads as empty.
scenario_gtk2_chooser() {
  [ -n "$(library_paths libgtk-x11-2.0.so.0)" ] ||
    fail "GTK 2 is not installed (scripts/install-deps.sh installs libgtk2.0-0)"
  local hidden
  mapfile -t hidden < <(library_paths libgtk-3.so.0)
  # shellcheck disable=SC2016
  gtk_chooser_scenario libgtk-x11-2.0.so.0 unshare --mount -- sh -c '
    while [ "$1" != -- ]; do mount --bind /dev/null "$1" || exit 1; shift; done
    shift; exec "$@"' hide ${hidden[@]+"${hidden[@]}"} --
}

# Every file of the tests' home, with its size and time of change.
home_listing() { (cd "$PROGRAM_HOME" && find . -printf '%p %s %T@\n' | sort); }

scenario_no_other_files() {
  cp "$FIXTURES/dat/site1.dat" "$DATA/"
  local copy="$DATA/site1_converted.dat" box chooser home_before written
  home_before=$(home_listing)
  # Every call that can create, change or remove a file, with its outcome.
  start_program "$DATA" strace -f -qq -o "$WORK/calls.log" \
    -e trace=open,openat,creat,truncate,ftruncate,mkdir,mkdirat,rename,renameat,renameat2,link,linkat,symlink,symlinkat,unlink,unlinkat,rmdir,chmod,fchmodat,chown,fchownat,utimensat
  chooser=$(wait_chooser)
  choose_in_chooser "$chooser" site1.dat
  box=$(expect_box confirm "$TITLE" "$(confirmation "$copy")")
  answer "$box" Return
  expect_wait_window "$copy"
  box=$(expect_box unconverted "$TITLE" "${UNCONVERTED}*")
  answer "$box" Return
  box=$(expect_box another "$TITLE" "$ANOTHER")
  answer "$box" Escape
  expect_exit 0
  assert_folder_holds site1.dat site1_converted.dat
  [ "$(home_listing)" = "$home_before" ] ||
    fail "the home changed: $(diff <(echo "$home_before") <(home_listing) | tr '\n' ' ')"
  # The paths of the calls that succeeded and could have written: opens for writing or creating,
  # and every other call above. Only the copy may be among them: written as a file without a name
  # in its folder (an open of the folder itself), named through its descriptor (/proc/self/fd/N),
  # or under its temporary name (".site1_converted.dat.*") where the folder allows no unnamed file.
  written=$(grep -v ' = -1 ' "$WORK/calls.log" |
    grep -E 'O_WRONLY|O_RDWR|O_CREAT|O_TRUNC|^[0-9]+ +(creat|truncate|mkdir|rename|link|symlink|unlink|rmdir|chmod|fchmodat|chown|fchownat|utimensat)' |
    grep -oE '"[^"]*"' | tr -d '"' | sort -u)
  local path
  while read -r path; do
    [ -z "$path" ] && continue
    case $path in
      "$copy" | "$DATA"/.site1_converted.dat.*.tmp) ;;
      "$DATA" | /proc/self/fd/*) ;;
      /dev/*) ;;  # the terminal and null devices
      *) fail "the program wrote or changed $path" ;;
    esac
  done <<<"$written"
  log "files written: $(echo "$written" | tr '\n' ' ')"
}

# A box, and no open-file dialog anywhere.
expect_box_without_dialog() {
  local box
  box=$(expect_box "$@")
  ! chooser_window >/dev/null || fail "the open-file dialog is up while a given file is converted"
  echo "$box"
}

# One given file (a relative path) goes straight to the confirmation; after it, the usual dialog.
scenario_given_file() {
  cp "$EXAMPLES/riverside.dat" "$DATA/"
  local box chooser
  PROGRAM_ARGS=(riverside.dat)
  start_program "$DATA"
  wait_until "the splash" window_with_role Splash >/dev/null
  box=$(expect_box_without_dialog confirm "$TITLE" "$(confirmation "$DATA/riverside_converted.dat")")
  answer "$box" Return
  expect_wait_window "$DATA/riverside_converted.dat"
  box=$(expect_box_without_dialog another "Conversion Complete!" "$ANOTHER")
  cmp "$DATA/riverside_converted.dat" "$EXAMPLES/expected/riverside_converted.dat" ||
    fail "the copy of the example differs from the expected one"
  answer "$box" Return
  chooser=$(wait_chooser)
  shot "$TEST_NAME-dialog" "$chooser"
  xdotool key Escape
  box=$(expect_box cancel-question "$TITLE" "$CANCEL_QUESTION")
  answer "$box" Return
  expect_exit 0
  assert_folder_holds riverside.dat riverside_converted.dat
  cmp "$DATA/riverside.dat" "$EXAMPLES/riverside.dat" || fail "the given file was changed"
}

# Five files given, as the menu entry gives a selection (%F): one pass. A copy there already, a
# copy left with lines in the old codes, a file already converted, a copy made before, a missing
# file: one confirmation, one please-wait window, one summary, then "another file?" under the
# program's title.
scenario_given_files() {
  cp "$EXAMPLES/riverside.dat" "$FIXTURES/dat/site1.dat" "$FIXTURES/dat/converted.dat" \
    "$FIXTURES/dat/own_copy.dat" "$DATA/"
  echo "edited by hand" >"$DATA/riverside_converted.dat"
  local box
  PROGRAM_ARGS=(riverside.dat "$DATA/site1.dat" converted.dat own_copy.dat missing.dat)
  start_program "$DATA"
  wait_until "the splash" window_with_role Splash >/dev/null

  box=$(expect_box_without_dialog confirm "$TITLE" "Your orginal dat files will be untouched but\
 copies will be made, named:\\\\n\\\\n$DATA/riverside_converted.dat (replaces an existing file)\\\\n\
$DATA/site1_converted.dat\\\\n\\\\n3 other files given cannot be converted: they are named when the\
 copies are made.\\\\n\\\\nDo you wish to continue?")
  answer "$box" Return
  expect_wait_window "$DATA/site1_converted.dat"
  box=$(expect_box_without_dialog summary "$TITLE" "1 copy was made in full.\\\\n\\\\n1 copy was made\
 with macro lines that could not be converted. They still hold the old firmware's codes: correct\
 them before the copy is loaded.\\\\n$DATA/site1_converted.dat (2 lines)\\\\n\\\\n3 files were not\
 converted:\\\\n\"$DATA/converted.dat\" has already been converted for use with Version\
 8.053.\\\\n\"$DATA/own_copy.dat\" is already a converted copy.\\\\nCould not read\
 \"$DATA/missing.dat\": There is no such file.")
  answer "$box" Return
  box=$(expect_box_without_dialog another "$TITLE" "$ANOTHER")
  answer "$box" Escape
  expect_exit 0
  assert_folder_holds converted.dat own_copy.dat riverside.dat riverside_converted.dat site1.dat \
    site1_converted.dat
  cmp "$DATA/riverside_converted.dat" "$EXAMPLES/expected/riverside_converted.dat" ||
    fail "the copy there before was not replaced by the converted one"
  cmp "$DATA/riverside.dat" "$EXAMPLES/riverside.dat" || fail "a given file was changed"
}

scenario_given_file_no() {
  cp "$FIXTURES/dat/site1.dat" "$DATA/"
  local box
  PROGRAM_ARGS=("$DATA/site1.dat")
  start_program "$DATA"
  box=$(expect_box_without_dialog confirm "$TITLE" "$(confirmation "$DATA/site1_converted.dat")")
  answer "$box" Tab Return   # No
  expect_exit 0
  assert_folder_holds site1.dat
}

scenario_file_text() {
  mkdir "$DATA/sub"
  printf '[Version]\r\nHASEEPROM=0\r\n[Macros]\r\nMacro(1)=87\r\nMacro(2)=abc \xE9 87\r\n' \
    >"$DATA/letters.dat"
  local box
  PROGRAM_ARGS=(sub/../letters.dat)
  start_program "$DATA"
  box=$(expect_box_without_dialog confirm "$TITLE" "$(confirmation "$DATA/letters_converted.dat")")
  answer "$box" Return
  box=$(expect_box unconverted "$TITLE" "${UNCONVERTED_ONE}Macro(2): ABC É 87 (upper-cased)$STILL_OLD_ONE")
  answer "$box" Return
  box=$(expect_box another "$TITLE" "$ANOTHER")
  grep -q $'^Macro(2)=ABC \xC9 87\r$' "$DATA/letters_converted.dat" ||
    fail "the copy does not hold the line upper-cased in Windows-1252"
  answer "$box" Escape
  expect_exit 0
  assert_folder_holds letters.dat letters_converted.dat sub
}

[ $# -eq 1 ] && declare -F "scenario_$1" >/dev/null || fail "usage: scenarios.sh SCENARIO"
mkdir -p "$DATA"
if [ "$1" = read_only ]; then
  chmod 711 "$WORK"
  start_xvfb -ac   # the program runs as another user
else
  start_xvfb
fi
"scenario_$1"
log "PASS"
