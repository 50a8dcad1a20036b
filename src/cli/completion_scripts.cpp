// The completion scripts. Each one only asks the program: it runs
// `<program> __complete <words before the cursor> <partial word>`, takes the
// candidate lines ("value<TAB>description") and the final ":<directive>"
// line, and hands them to the shell. Directive bits: 1 error (offer nothing),
// 2 no space after the word, 4 no file-name fallback. Without candidates and
// without bit 4 the shell completes file names, quoted as file names (bash
// needs `compopt -o filenames`, which bash-completion's _filedir sets).
#include <string>
#include <string_view>

#include "cli/default_commands.hpp"

namespace nv::cli {
namespace {

// Shell function names allow fewer characters than program names.
std::string Ident(std::string_view program) {
  // Each byte outside ASCII letters, digits and "_" becomes one "_", so "my-app" gives "my_app". A
  // leading digit is kept, because the templates put "_" or "__" in front of the result.
  std::string out;
  for (char c : program) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    out.push_back(ok ? c : '_');
  }
  return out;
}

// A single-quoted shell word (bash, zsh, fish and PowerShell all read '...' literally;
// only the quote itself needs care, and program names never contain one in practice).
std::string SingleQuoted(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    // A quote can't stand inside '...', so the word is closed, an escaped quote added and the word
    // reopened: it's becomes 'it'\''s' in bash and zsh.
    if (c == '\'') {
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  return out + "'";
}

// Expands the placeholders of a template in one pass. Inserted text goes straight to `out` and is
// not scanned again, so a program name that looks like a placeholder stays as it is. An "@" that
// starts no placeholder, as in "${lines[@]}", is copied like other text. @PROG@ inserts the bare
// name and stands only in comment lines of the templates; where a shell parses the name as a word,
// they use @QPROG@.
std::string Fill(std::string_view text, std::string_view program, bool with_descriptions) {
  const std::string request = with_descriptions ? "__complete" : "__completeNoDesc";
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.substr(i).starts_with("@PROG@")) {
      out += program;
      // Skips the placeholder's length less one, since the loop's ++i takes the last character:
      // "@PROG@" has 6, so 5 here. The other branches count the same way.
      i += 5;
    } else if (text.substr(i).starts_with("@FUNC@")) {
      out += Ident(program);
      i += 5;
    } else if (text.substr(i).starts_with("@QPROG@")) {
      out += SingleQuoted(program);
      i += 6;
    } else if (text.substr(i).starts_with("@REQ@")) {
      out += request;
      i += 4;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// The program is run as the user typed it (words[0]). The count check comes first because
// lines[-1] fails on an empty array; a last line that is no number ends the completion with no
// candidates. Candidates are cut at the tab, as bash inserts them literally. With cur
// "--output-format=j", trim is "--output-format=", so the candidate "--output-format=json" shrinks
// to "json". For the file-name fallback cur itself is shortened, because _filedir reads that
// variable.
constexpr std::string_view kBash = R"(# bash completion for @PROG@                              -*- shell-script -*-
#
# Load it into the current shell with:  source <(@PROG@ completion bash)

__@FUNC@_complete() {
    local cur words cword
    local -a lines
    local line directive trim
    COMPREPLY=()
    if declare -F _get_comp_words_by_ref >/dev/null; then
        # bash-completion keeps "=" and ":" inside the word: --output-format=json, key=value:NoSchedule.
        _get_comp_words_by_ref -n =: cur words cword
    else
        cur=${COMP_WORDS[COMP_CWORD]}
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
    fi
    # Ask the program: the words before the cursor, then the partial word.
    mapfile -t lines < <("${words[0]}" @REQ@ "${words[@]:1:cword-1}" "$cur" 2>/dev/null)
    (( ${#lines[@]} > 0 )) || return 0
    directive=${lines[-1]#:}
    unset 'lines[-1]'
    [[ $directive =~ ^[0-9]+$ ]] || return 0
    (( (directive & 1) == 0 )) || return 0
    for line in "${lines[@]}"; do
        COMPREPLY+=("${line%%$'\t'*}")
    done
    # Readline replaces only what follows the word's last "=" or ":".
    if [[ $cur == *[=:]* ]]; then
        trim=${cur%"${cur##*[=:]}"}
        COMPREPLY=("${COMPREPLY[@]#"$trim"}")
    fi
    if (( directive & 2 )); then
        compopt -o nospace 2>/dev/null
    fi
    if (( ${#COMPREPLY[@]} == 0 && (directive & 4) == 0 )); then
        # File names: quoted as one word each, "my file.yaml" included.
        [[ $cur == -*=* ]] && cur=${cur#*=}
        if declare -F _filedir >/dev/null; then
            _filedir
        else
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        fi
    fi
    return 0
}

complete -F __@FUNC@_complete @QPROG@
)";

// "#compdef" has to be the first line for compinit to see it, so the text starts right after the
// opening parenthesis. _describe takes "name:description", so colons in a name are escaped:
// "a:b<TAB>Text" becomes "a\:b:Text". Empty output leaves an empty directive, which fails the
// number test <->. At the end, funcstack tells the two ways of loading apart: autoloaded, the
// file's body is the completion function and must complete at once; sourced, it only registers the
// function.
constexpr std::string_view kZsh = R"(#compdef @PROG@
# zsh completion for @PROG@
#
# Load it into the current shell with:  source <(@PROG@ completion zsh)

_@FUNC@() {
  local -a lines comps
  local line directive name desc
  # Ask the program: the words before the cursor, then the partial word.
  lines=("${(@f)$("${words[1]}" @REQ@ "${(@)words[2,CURRENT-1]}" "${words[CURRENT]}" 2>/dev/null)}")
  directive=${lines[-1]#:}
  lines=("${(@)lines[1,-2]}")
  [[ $directive == <-> ]] || return 1
  (( (directive & 1) == 0 )) || return 1
  for line in "${lines[@]}"; do
    [[ -n $line ]] || continue
    name=${line%%$'\t'*}
    desc=
    [[ $line == *$'\t'* ]] && desc=${line#*$'\t'}
    comps+=("${name//:/\\:}${desc:+:$desc}")
  done
  if (( ${#comps} > 0 )); then
    if (( directive & 2 )); then
      _describe -t values 'completions' comps -S ''
    else
      _describe -t values 'completions' comps
    fi
  elif (( (directive & 4) == 0 )); then
    _files
  fi
}

if [[ ${funcstack[1]} == _@FUNC@ ]]; then
  _@FUNC@ "$@"
else
  compdef _@FUNC@ @QPROG@
fi
)";

// fish splits candidates at the tab itself, so the lines are printed unchanged. The directive's
// bits are taken out by arithmetic: for 4, 4 % 2 is 0 (no error) and floor(4 / 4) % 2 is 1 (no
// files); for 0 both are 0, so paths are offered. "$current" is quoted to stay one argument even
// when empty. The -f of `complete` turns off fish's own file names, which leaves
// __fish_complete_path as their source.
constexpr std::string_view kFish = R"(# fish completion for @PROG@
#
# Load it into the current shell with:  @PROG@ completion fish | source

function __@FUNC@_complete
    # Ask the program: the words before the cursor, then the partial word.
    set -l words (commandline -opc)
    set -l current (commandline -ct)
    set -l out ($words[1] @REQ@ $words[2..-1] "$current" 2>/dev/null)
    set -q out[1]; or return
    set -l directive (string replace -r '^:' '' -- $out[-1])
    set -e out[-1]
    string match -qr '^[0-9]+$' -- $directive; or return
    test (math "$directive % 2") -eq 0; or return
    if set -q out[1]
        printf '%s\n' $out
    else if test (math "floor($directive / 4) % 2") -eq 0
        __fish_complete_path "$current"
    end
end

complete -c @QPROG@ -f -a '(__@FUNC@_complete)'
)";

// @(...) keeps the output an array even when the program prints a single line, so Count and [-1]
// work on lines. Splatting with @request passes each element as its own argument. Splitting at the
// tab into at most 2 parts leaves further tabs in the description. CompletionResult refuses an
// empty tooltip, so a candidate without a description, such as "json", uses its own name there.
constexpr std::string_view kPowerShell = R"(# powershell completion for @PROG@
#
# Load it into the current shell with:  @PROG@ completion powershell | Out-String | Invoke-Expression

Register-ArgumentCompleter -Native -CommandName @QPROG@ -ScriptBlock {
    param($WordToComplete, $CommandAst, $CursorPosition)
    # Ask the program: the words before the cursor, then the partial word.
    $line = $CommandAst.Extent.Text
    if ($line.Length -gt $CursorPosition) { $line = $line.Substring(0, $CursorPosition) }
    $words = @($line.Trim() -split '\s+')
    $program = $words[0]
    $request = @('@REQ@')
    if ($words.Count -gt 1) { $request += $words[1..($words.Count - 1)] }
    if ($line -match '\s$') {
        # Before PowerShell 7.3 an empty argument reaches a native program only when quoted.
        if ($PSVersionTable.PSVersion -lt [version]'7.3.0') { $request += '""' } else { $request += '' }
    }
    $out = @(& $program @request 2>$null)
    if ($out.Count -eq 0) { return }
    $directive = 0
    [void][int]::TryParse($out[-1].TrimStart(':'), [ref]$directive)
    if ($directive -band 1) { return }
    foreach ($candidate in @($out | Select-Object -SkipLast 1)) {
        $name, $desc = $candidate -split "`t", 2
        if (-not $desc) { $desc = $name }
        [System.Management.Automation.CompletionResult]::new($name, $name, 'ParameterValue', $desc)
    }
}
)";

}  // namespace

// For bash, `with_descriptions` changes the request word but not the words offered, since the
// script drops descriptions anyway.
std::string BashCompletionScript(std::string_view program, bool with_descriptions) {
  return Fill(kBash, program, with_descriptions);
}

// Without descriptions the answer lines hold no tab, so the script passes bare names to _describe.
std::string ZshCompletionScript(std::string_view program, bool with_descriptions) {
  return Fill(kZsh, program, with_descriptions);
}

// The function name and the completed command may differ: "my-app" defines __my_app_complete but
// registers it for 'my-app'.
std::string FishCompletionScript(std::string_view program, bool with_descriptions) {
  return Fill(kFish, program, with_descriptions);
}

// This template registers an anonymous script block, so it needs no function name made from
// `program`.
std::string PowerShellCompletionScript(std::string_view program, bool with_descriptions) {
  return Fill(kPowerShell, program, with_descriptions);
}

}  // namespace nv::cli
