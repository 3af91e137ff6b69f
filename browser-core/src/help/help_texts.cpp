/*
 * Holds the main usage text and every topic help text as raw string literals, plus a table that
 * maps lookup words to the topic texts. Each literal begins and ends with a line break, which
 * main_usage_text and help_text trim off before returning a view. help_text lower-cases the query
 * as ASCII and scans the table in order for an exact match, so every word is written in small
 * letters and no two entries repeat a word. Several words share one text as aliases. All texts and
 * the table have static storage, so the views handed out stay valid for the whole program.
 */
#include "help/help_texts.h"

namespace vesk::help::texts {

// The main usage is not a table entry: it is reached only through main_usage_text, or through
// help_text with no topic or an empty one, and "help" is not a topic word. A golden copy pins this
// text, followed by one line feed, so any edit here must be made to the golden copy too.
const std::string_view kMainUsage = R"(
vesk-browser controls the user's Firefox browser through a local WebExtension.

Usage:
  vesk-browser <command> [args]
  vesk-browser help [topic]
  vesk-browser <command> --help

Common commands:
  status [--json]                 Show live Firefox sessions and default target
  install [--firefox-path <path>]  Register the Firefox Native Messaging host
  doctor [--json] [--offline]     Check setup health and PATH/install hints
  --config ./ci-config.json open <url>
  open <url> [--label <name>]      Open a URL, auto-launching Firefox if needed
  open <url> --headers '{"Authorization":"Bearer token"}'
  --allow-file-access open file:///path/to/page.html
  snapshot -i                     Inspect the active page and print refs
  click '@e4'                     Click a ref from snapshot/find output
  fill '@e2' "text"               Fill a ref from snapshot/find output
  find label "Email" fill "user@example.com"   Find by semantic locator and act
  wait --selector "#done"         Wait for page state
  set viewport 1280 720           Approximate the active page viewport
  mouse move 80 80                Dispatch page mouse events at viewport coords
  drag '@e1' '@e2'                Dispatch page drag/drop events
  batch "open <url>" "snapshot -i" Run multiple commands in one invocation
  addinitscript <js>              Register a document-start init script
  removeinitscript init1          Remove a runtime init script
  download '@e4' out.txt          Click a target and save a download
  wait --download out.txt         Wait for a recent/new download and save it
  upload '#file' ./fixture.txt    Assign a small local file to a file input
  auth login app                  Open a saved login form and submit it
  clipboard read                  Read text from the system clipboard
  skills list                     List installed agent skills
  skills cat core                 Print the version-matched core agent skill
  state save .vesk-state/app.json Save active-origin cookies and web storage
  state list [--json]             List .vesk-state files
  state inspect .vesk-state/app.json
  state inspect --record .vesk-state/app.json
  --action-policy ./policy.json snapshot
  --confirm-actions eval eval "document.title"
  confirm c_8f3a1234             Approve a pending confirmation
  deny c_8f3a1234                Deny a pending confirmation
  --allowed-domains "example.com" open <url>
  --session work open <url>       Reuse or launch a named Firefox profile
  --session-name work open <url>  Explicit named Firefox profile spelling
  --profile Work open <url>       Corvane-style profile alias
  profiles [--json]               List managed Firefox profiles
  session list                    List live Firefox sessions
  screenshot out.png              Capture the visible viewport
  tab new <url>                   Open a new tab and switch to it
  tabs list                       List tracked tabs
  window new                      Open a separate Firefox window

PowerShell note:
  Quote refs such as '@e4' so PowerShell does not treat @ as syntax.
)";

namespace {

// Reached by "skills" and by the alias "skill". The test pins this text word for word, so edits
// must be copied into its case list.
constexpr std::string_view kSkills = R"(
Usage:
  vesk-browser skills list [--json]
  vesk-browser skills cat core [--json]

Lists or prints installed agent skill guidance. The `skill` root is accepted as
a compatibility alias, but public docs prefer `skills`.
)";

// Reached only by "launch". The layout test checks just the two usage lines before the first blank
// line, so the later prose paragraphs are free in form.
constexpr std::string_view kLaunch = R"(
Usage:
  vesk-browser launch [--profile Default] [--url <url>] [--firefox-path <path>]
  vesk-browser launch --profile work --url https://example.com/

Starts the managed Firefox profile with the WebExtension, or reuses its live
session, and waits until the extension has connected. Without --profile the
profile "Default" is used. --firefox-path names the Firefox executable when it
is not found automatically. A --url start page must pass the domain allowlist,
the action policy and the confirmation policy; without --url no policy applies.

For named workflows, put the global --session <name>, --session-name <name> or
--profile <name> before a browser command: it reuses that profile's live
session or launches the profile when none is running. `launch --profile` only
starts or reuses a profile; it does not make later commands target it, and
the global flags do not choose the profile of `launch`.
)";

// Reached only by "setup". Its usage lists install, but the word "install" maps to kInstall, a
// shorter text, so help for install does not show this one.
constexpr std::string_view kSetup = R"(
Usage:
  vesk-browser setup [--firefox-path <path>]
  vesk-browser install [--firefox-path <path>]

Registers the Firefox Native Messaging host for the current user: it writes the
host manifest and its per-user registry entry so that Firefox can start
vesk-browser-host, which sits beside vesk-browser. --firefox-path names the
Firefox executable when it is not found automatically. `install` is an alias.
`setup --windows` is a deprecated alias that prints a warning and runs the same
setup. Use `vesk-browser doctor` for read-only diagnostics.
)";

// Reached by "window" and pinned word for word by the test. The raw string lets the quoted request
// appear without escapes.
constexpr std::string_view kWindow = R"(
Usage:
  vesk-browser window new

Opens a separate Firefox window in the active managed session. To follow a user
request such as "open a new window and go to a site", run `vesk-browser window
new`, then `vesk-browser open <url>`.
)";

// Reached by both "tab" and "tabs". Each of the six usage lines must keep its two-space indent, or
// the layout test fails for both words.
constexpr std::string_view kTab = R"(
Usage:
  vesk-browser tab new <url> [--label <name>]
  vesk-browser tab list
  vesk-browser tab select <tab>
  vesk-browser tab close [<tab>]
  vesk-browser tab label <tab> <name>
  vesk-browser tabs list

Manages the tabs that the extension tracks in the managed Firefox session.
`tab new` opens a URL in a new tab and switches to it; --label names the tab.
`tab list` prints the tracked tabs with their ids and labels. `tab select`
switches to a tab, `tab close` closes one, and `tab label` names a tab so that
later commands can refer to it; <tab> is an id or a label from `tab list`.
`tab` and `tabs` are aliases.
)";

// Reached by "screenshot" and pinned by the test. The second usage line needs the same two-space
// indent as the first, because it lies before the blank line.
constexpr std::string_view kScreenshot = R"(
Usage:
  vesk-browser screenshot out.png
  vesk-browser screenshot --screenshot-dir screenshots out.png

Captures the visible viewport of the active Firefox tab.
)";

// Reached only by "profiles"; "profile" is not a table word and gives nullopt. The backslashes
// print as written because the literal is raw; in an ordinary literal "\v" would become a vertical
// tab.
constexpr std::string_view kProfiles = R"(
Usage:
  vesk-browser profiles [--json]

Lists the managed Firefox profiles kept in the vesk-browser data directory
(%LOCALAPPDATA%\vesk-browser): each profile's name and Firefox profile path,
whether that path exists, its launch metadata (launcher process, last launch
URL, start time) and the id and active URL of its live session, if any. The
profile "Default" is always listed.

A path-like --profile value, such as C:\Users\me\work.default-release, is
mapped to a stable managed name: the last folder's name, a hyphen and eight
hexadecimal digits of a hash of the path. The same path always selects the
same managed profile; the Firefox profile at that path is not used.
)";

// Reached by "session" and "sessions". The test expects "Sessions" to give this text, through
// ASCII lower-casing to "sessions".
constexpr std::string_view kSession = R"(
Usage:
  vesk-browser session list [--json]
  vesk-browser session attach <session-id> [--json]
  vesk-browser session cleanup [--json]
  vesk-browser --session <session-id> <command>
  vesk-browser --session-name work <command>
  vesk-browser --profile Work <command>

`session list` shows the live Firefox sessions, most recently focused first,
and the session that commands target by default. `session attach` checks that a
session is live and prints the command prefix that targets it. `session
cleanup` removes the files of stale sessions and lists the live ones.
`sessions` is an alias of `session`.

--session with a session id targets exactly that live session: nothing is
launched, and it cannot be combined with --session-name or --profile. A
--session value that is not a session id works like --session-name.
--session-name <name> reuses the live session of that managed profile, or
launches the profile when none is running. --profile <name> is an alias for
a reusable managed profile; a path-like value is mapped to a stable managed
name. Profile names may contain only letters, numbers, internal spaces, `_`,
`-`, and `.`.
)";

// Reached by four words: confirm, deny, confirmation and confirm-actions. Because all four share
// this one view, a change here reaches every one of them.
constexpr std::string_view kConfirm = R"(
Usage:
  vesk-browser --confirm-actions eval eval "document.title"
  vesk-browser confirm <confirmation-id> [--json]
  vesk-browser deny <confirmation-id> [--json]
  vesk-browser --confirm-actions eval,download --confirm-interactive <command>

--confirm-actions <categories> names the action categories whose commands need
a person's approval, separated by commas: navigate, click, fill, eval,
snapshot, scroll, wait, get, interact, state, network, download, upload.
CORVANE_CONFIRM_ACTIONS sets the same list for every command. A matching
command is not sent: it is recorded as a pending confirmation, its id (such as
c_8f3a1234) is printed with the confirm and deny commands, and vesk-browser
exits with code 75.

`confirm <id>` approves the pending command and runs it once, under the
policies that were active when it was recorded. `deny <id>` discards it.
Pending confirmations expire after about 60 seconds.

--confirm-interactive (or CORVANE_CONFIRM_INTERACTIVE=1) asks yes or no on the
terminal instead of recording a pending confirmation. It works only from a
terminal; without one the command is refused.
)";

// Reached only by "action-policy". The indented field lines and the JSON examples come after the
// first blank line, so the layout test ignores their form. The raw string keeps their double
// quotes unescaped.
constexpr std::string_view kActionPolicy = R"(
Usage:
  vesk-browser --action-policy ./policy.json <command>

Loads an action policy file: a JSON object with up to three fields.
  default  "allow" or "deny" for categories in neither list (default "allow")
  allow    categories that are allowed unless they are also denied
  deny     categories that are always denied

Examples:
  {"default": "allow", "deny": ["eval", "network", "upload"]}
  {"default": "deny", "allow": ["navigate", "snapshot", "get", "wait"]}

The categories are navigate, click, fill, eval, snapshot, scroll, wait, get,
interact, state, network, download and upload. A command of a denied category
is refused with ActionPolicyError (exit code 2); every sub-command of a batch
is judged. Any other key is refused. Confirmation is not part of the file: use
--confirm-actions. CORVANE_ACTION_POLICY names a policy file for every
command; --action-policy takes precedence over it.
)";

// Reached only by "state". It has ten usage lines; each must begin with two spaces, since all of
// them come before the first blank line.
constexpr std::string_view kState = R"(
Usage:
  vesk-browser state inspect ./.vesk-state/example.com-login.json
  vesk-browser state inspect --record <path> [--json]
  vesk-browser state save <path> [--json]
  vesk-browser state load <path> [--require-inspected|--no-require-inspected]
  vesk-browser state list [--json]
  vesk-browser state show <name-or-path> [--json]
  vesk-browser state rename <old> <new> [--json]
  vesk-browser state clear <name>|--all [--json]
  vesk-browser state clean --older-than <days> [--json]
  vesk-browser --state <path> <command>

Saves and restores the cookies, localStorage and sessionStorage of the active
page's origin. `state save` writes them from the live session to a state file
and never launches Firefox. `state load` sends a state file to the session,
launching the profile at the saved page when no session is live. The global
--state <path> loads a state file first and then runs the browser command.

`state list`, `show`, `rename`, `clear` and `clean` manage the .vesk-state
folder of the working directory without a browser; `show` and `rename` accept
a bare name such as app for .vesk-state/app.json. `state inspect` and `state
show` print a file's origin, creation time, size and counts without any
stored value. `state inspect --record` also records a receipt for that exact
file, valid for 24 hours.

With VESK_BROWSER_REQUIRE_INSPECTED_STATE=1, or `state load
--require-inspected`, a state load needs a fresh receipt; `state load
--no-require-inspected` skips the requirement for one load.

State files hold secrets such as session cookies and tokens in plain text: do
not share them or commit them to version control.
)";

// Reached only by "auth". The prose after the blank line may run to any length, because the test
// only requires it not to begin with a second blank line.
constexpr std::string_view kAuth = R"(
Usage:
  vesk-browser auth save <name> --url <url> --username <user> --password <pass>
  vesk-browser auth save <name> --url <url> --username <user> --password-stdin
  vesk-browser auth login <name>
  vesk-browser auth list
  vesk-browser auth show <name>
  vesk-browser auth delete <name>

Saves local auth profiles (a login page URL, a username and a password) and
uses them. `auth login` opens the saved login page, fills the form and submits
it; it is best effort, so confirm the result with a fresh `snapshot -i`.
`auth list` and `auth show` print saved profiles and `auth delete` removes one.
Passwords are never printed. --password-stdin reads the password from
standard input, so it does not appear on the command line.
)";

// Reached only by "clipboard". The text is a single prose paragraph after four indented usage
// lines.
constexpr std::string_view kClipboard = R"(
Usage:
  vesk-browser clipboard read
  vesk-browser clipboard write "<text>"
  vesk-browser clipboard copy
  vesk-browser clipboard paste

Works with the system clipboard through the Firefox extension: `read` prints
the clipboard's text, `write` puts a text on it, `copy` copies the active
page's selection, and `paste` pastes the clipboard's text into the focused
element.
)";

// Reached only by "upload". The parenthesis before "bytes" is followed by a space, not a double
// quote, so it does not end the raw literal early.
constexpr std::string_view kUpload = R"(
Usage:
  vesk-browser upload <target> <file> [more-files...] [--json]
  vesk-browser upload '#file' ./fixture.txt

Assigns small local files to a file input of the active page. <target> is a
ref from snapshot/find output or a selector of an input of type file, or of
the label tied to one. vesk-browser reads the files itself and sends their
contents with the command: all files together may hold at most 512 KiB
(524288 bytes) of raw data. Folders are not supported. The active page must
pass the domain allowlist.
)";

// Reached only by "download". kWait points readers to `help download`, which resolves because
// "download" is a table word. The backslashes stay literal in the raw string.
constexpr std::string_view kDownload = R"(
Usage:
  vesk-browser download <target> <path> [--timeout <ms>]
  vesk-browser wait --download [<path>] [--timeout <ms>]

`download` clicks a ref or selector to trigger a Firefox download and saves
the file at <path>. `wait --download` waits for a recent or new download and
saves it at <path>, or leaves it where Firefox staged it when no path is
given. The default time-out is 60000 ms. Firefox saves downloads into a
staging folder in the vesk-browser data directory
(%LOCALAPPDATA%\vesk-browser\downloads); the file is then moved to your path.
)";

// Reached by "init-scripts", "addinitscript" and "removeinitscript", so help for either command
// name shows the whole topic.
constexpr std::string_view kInitScripts = R"(
Usage:
  vesk-browser addinitscript <js>
  vesk-browser removeinitscript init1
  vesk-browser open --init-script ./setup.js <url>

Init scripts run at document start, before the page's own scripts.
`addinitscript` registers a script for later page loads in the session and
prints its identifier, such as init1; `removeinitscript <id>` removes it.
`open --init-script <path> <url>` (also goto and navigate) reads a local
UTF-8 file of at most 262144 bytes and runs it at document start of that page
load; the option may be repeated.
)";

// Reached only by "batch". A raw literal with the plain delimiter ends at the first closing
// parenthesis followed by a double quote. This text has many parentheses, including "$(", but none
// is followed by a quote. Adding one would need a custom delimiter.
constexpr std::string_view kBatch = R"(
Usage:
  vesk-browser batch "open <url>" "snapshot -i" "screenshot out.png"
  vesk-browser batch --bail "open <url>" "click '@e4'" "snapshot -i"
  '["open https://example.com/", ["fill", "#q", "hi there"]]' | vesk-browser batch

Runs several browser commands in one invocation; the extension runs them in
order. Each argument is one whole command line, split into words by
vesk-browser's own rules: white space separates words, single and double
quotes group them, and a backslash takes the next character as it is, inside
single quotes too. It is no shell: ; & | ` and $( have no meaning. With --bail
the batch stops at the first failing command and returns it. Without inline
commands vesk-browser reads a JSON array from standard input; each element is
a command line or an array of words. The policies judge every sub-command.
Refused in a batch: a line break, carriage return or tab outside quotes, any
other control character, and a command that vesk-browser runs itself or does
not offer; while a policy is active, also a sub-command holding ; & | ` or $(
outside quotes, a backslash inside single quotes (use double quotes), or
outside quotes a character that other readers take for a blank (U+FEFF,
U+180E, U+200B to U+200D, U+2060), a batch inside a batch, and state load
(run it on its own). While a policy is active, in a batch or not, an option
that a command does not take may not stand before its sub-command words (or
find's locator or action word), and those words are written in small letters.
)";

// Reached by "drag" and pinned word for word by the test.
constexpr std::string_view kDrag = R"(
Usage:
  vesk-browser drag <src> <dst>

Dispatches same-frame page-level pointer, mouse, dragstart, dragenter,
dragover, drop, and dragend events. This is a Firefox WebExtension
compatibility path, not native OS drag control.
)";

// Reached only by "mouse". The four usage lines come before the blank line and keep the two-space
// indent.
constexpr std::string_view kMouse = R"(
Usage:
  vesk-browser mouse move <x> <y>
  vesk-browser mouse down [button]
  vesk-browser mouse up [button]
  vesk-browser mouse wheel <dy> [dx]

Dispatches page-level mouse events at viewport coordinates, in CSS pixels from
the top-left corner of the visible viewport. `move` sets the pointer
position, `down` and `up` press and release a button there, and `wheel`
scrolls. These are events dispatched in the page, not native OS input.
)";

// Reached only by "set". The `dark|light|auto` bars are plain text here, with no meaning to the
// lookup.
constexpr std::string_view kSet = R"(
Usage:
  vesk-browser set viewport <w> <h> [scale]
  vesk-browser set headers <json>
  vesk-browser set media dark|light|auto

`set viewport` approximates a viewport size for the active page by resizing
the Firefox window; it is best effort, so check the measured size it reports.
`set headers` sets extra request headers, a JSON object of names and values,
for the active page's origin; header values are never echoed. `set media`
sets the preferred colour scheme; the global --color-scheme dark|light|auto
does the same for one command.
)";

// Reached only by "wait". Its last sentence names `help download`, which depends on the "download"
// entry staying in the table.
constexpr std::string_view kWait = R"(
Usage:
  vesk-browser wait 1000
  vesk-browser wait '@e4'
  vesk-browser wait --selector "#done"
  vesk-browser wait --text "Saved"
  vesk-browser wait --url "**/dashboard"
  vesk-browser wait --fn "document.readyState === 'complete'"
  vesk-browser wait --load networkidle
  vesk-browser wait --download out.txt [--timeout <ms>]

Waits for a duration in milliseconds, for a ref or selector to appear, for a
text, for the URL to match a pattern, for a JavaScript function to return a
truthy value, or for a load state. `--load networkidle` waits until the page's
network has been idle for a moment. `wait --download` saves a download; see
`vesk-browser help download`.
)";

// Reached only by "fill". Only click, not fill, is pinned word for word, so this wording is
// checked for layout alone.
constexpr std::string_view kFill = R"(
Usage:
  vesk-browser fill '@e2' "hello"
  vesk-browser fill "#email" "user@example.com"

Clears a text field and fills it with the text. The target is a ref from the
latest snapshot/find output or a selector. If a ref is stale, rerun
snapshot -i or find.
)";

// Reached by "click". It is pinned word for word and also serves as the reference text in the
// case-folding test.
constexpr std::string_view kClick = R"(
Usage:
  vesk-browser click '@e4'
  vesk-browser click "#submit"

Clicks a ref or selector. If a ref is stale, rerun snapshot -i or find.
)";

// Reached only by "find". All four usage lines are example commands, and each must stay indented
// by two spaces.
constexpr std::string_view kFind = R"(
Usage:
  vesk-browser find role button --name "Submit"
  vesk-browser find role button --name "Submit" click
  vesk-browser find text "Sign in" --exact click
  vesk-browser find label "Email" fill "user@example.com"

Finds elements by a semantic locator: role (with --name), text, label,
placeholder, alt, title or testid. Without an action it prints the matches
with refs; with an action word such as click or fill <text> it acts on the
single match. --exact matches the whole text instead of a part of it, and
--index <n> picks one of several matches.
)";

// Reached only by "snapshot". The indented option lines follow the first blank line, so the layout
// test leaves them alone; a blank line added before them would move the check.
constexpr std::string_view kSnapshot = R"(
Usage:
  vesk-browser snapshot -i
  vesk-browser snapshot -i -c -d 5
  vesk-browser snapshot -s "#main" -u
  vesk-browser snapshot -i --json

Prints the active page's structure with refs such as @e4 that click, fill and
the other page commands accept.
  -i               interactive elements only (use this before acting)
  -c, --compact    leave out empty structural elements
  -d, --depth <n>  limit the depth of the tree
  -u, --urls       include link URLs
  -s <selector>    start at the element that a CSS selector names
  --json           machine-readable output
Refs belong to the latest snapshot: after navigation or page changes, run
snapshot -i again.
)";

// Reached by "open", "goto" and "navigate". All six usage lines are checked for indent before the
// blank line.
constexpr std::string_view kOpen = R"(
Usage:
  vesk-browser open <url> [--label <name>] [--new|--new-tab]
  vesk-browser open <url> --headers '{"Authorization":"Bearer token"}'
  vesk-browser open --init-script ./setup.js <url>
  vesk-browser --allow-file-access open file:///C:/site/index.html
  vesk-browser --session-name work open <url>
  vesk-browser --allowed-domains "example.com,*.example.com" open <url>

Opens a URL in the active tab, launching the managed Firefox profile "Default"
when no session is running. `goto` and `navigate` are aliases. --label names
the tab for later commands; --new or --new-tab opens the page in a new tab.
--headers sends extra request headers, a JSON object, to the opened page's
origin. --init-script <path> runs a local script at document start. The global
--allow-file-access allows file:// pages. A --session-name, --profile or
--session prefix targets a named profile, launching it when needed.

--allowed-domains limits the hosts that commands may open: example.com allows
only that host, *.example.com every host below it. CORVANE_ALLOWED_DOMAINS sets
the list for every command, and --no-allowed-domains skips it for one command.
)";

// Reached only by "install" and pinned word for word by the test. It is kept apart from kSetup,
// which the word "setup" reaches.
constexpr std::string_view kInstall = R"(
Usage:
  vesk-browser install [--firefox-path <path>]

Corvane-style alias for setup. Registers the Firefox Native Messaging host
for the current user. Use `vesk-browser doctor` for read-only diagnostics.
)";

// Reached by "config" and by "--config". The first usage line is a shell comment, but it still
// begins with two spaces, so the layout test passes.
constexpr std::string_view kConfig = R"(
Usage:
  # In the shop-app project, which holds ./corvane.json:
  vesk-browser open <url>
  vesk-browser --config ./ci-config.json open <url>

Reads settings from JSON configuration files and turns them into flags, in
this order: ~/.corvane/config.json (in HOME or USERPROFILE), ./corvane.json in
the working directory, the file that CORVANE_CONFIG names, and the file of
--config <path>. A key of a later file replaces the same key of an earlier
one. An unreadable user or project file is skipped, and a malformed one is
skipped with a warning; a CORVANE_CONFIG or --config file that cannot be read
or parsed is an error.

Supported camelCase keys: profile, sessionName, session, allowedDomains,
noAllowedDomains, actionPolicy, confirmActions, confirmInteractive, json,
allowFileAccess, autoConnect, headless, headed, colorScheme, maxOutput,
contentBoundaries, executablePath, engine, provider, model. Other keys are
ignored. Flags on the command line override the files, and the files override
CORVANE_SESSION_NAME, CORVANE_PROFILE and CORVANE_SESSION.

Example ./corvane.json:
  {"sessionName": "work", "allowedDomains": ["example.com", "*.example.com"],
   "confirmActions": "eval,download", "json": true}
)";

// Reached by "doctor" and its alias "install-status".
constexpr std::string_view kDoctor = R"(
Usage:
  vesk-browser doctor [--json] [--offline] [--quick]
  vesk-browser install-status [--json]

Checks the installation without changing it: whether Firefox is found, whether
vesk-browser is on PATH, the native host executable, its Native Messaging
manifest and registry entry, the extension's files, the managed "Default"
profile and its launcher, Firefox's startup prompts, how to hand a login over
to the managed profile, the domain, action, confirmation and inspected-state
policies, and the live sessions. `install-status` is an alias. --offline and
--quick are accepted and change nothing. `doctor --fix` is not implemented;
run `vesk-browser setup` to repair the registration.
)";

// Reached only by "status" and pinned word for word by the test.
constexpr std::string_view kStatus = R"(
Usage:
  vesk-browser status [--json]

Shows live Firefox extension sessions, the session default commands will target,
the active page when Firefox has reported one, and advisory policy diagnostics.
)";

// help_text scans this array from the front and returns the first exact match, so a repeated word
// would shadow later entries. A word with an upper-case letter could never match the lower-cased
// query. Each entry holds a view of one constant above, so alias rows share storage rather than
// copying text.
constexpr TopicEntry kTopics[] = {
    {"skills", kSkills},
    {"skill", kSkills},
    {"launch", kLaunch},
    {"setup", kSetup},
    {"window", kWindow},
    {"tab", kTab},
    {"tabs", kTab},
    {"screenshot", kScreenshot},
    {"profiles", kProfiles},
    {"session", kSession},
    {"sessions", kSession},
    {"confirm", kConfirm},
    {"deny", kConfirm},
    {"confirmation", kConfirm},
    {"confirm-actions", kConfirm},
    {"action-policy", kActionPolicy},
    {"state", kState},
    {"auth", kAuth},
    {"clipboard", kClipboard},
    {"upload", kUpload},
    {"download", kDownload},
    {"init-scripts", kInitScripts},
    {"addinitscript", kInitScripts},
    {"removeinitscript", kInitScripts},
    {"batch", kBatch},
    {"drag", kDrag},
    {"mouse", kMouse},
    {"set", kSet},
    {"wait", kWait},
    {"fill", kFill},
    {"click", kClick},
    {"find", kFind},
    {"snapshot", kSnapshot},
    {"open", kOpen},
    {"goto", kOpen},
    {"navigate", kOpen},
    {"install", kInstall},
    {"config", kConfig},
    {"--config", kConfig},
    {"doctor", kDoctor},
    {"install-status", kDoctor},
    {"status", kStatus},
};

}  // namespace

// Returns a span over the static constexpr array, so callers may keep the entries and their views
// for the program's whole life.
std::span<const TopicEntry> topic_table() { return kTopics; }

}  // namespace vesk::help::texts
