/*
 * Defines CliCommand, a std::variant with one struct per command the argument parser can produce,
 * plus is and as helpers for the top-level dispatch. Every variant that carries a
 * PendingConfirmationTarget also carries the ignored --headed/--headless flags and PolicyFlags.
 * The other variants hold only their own arguments and, in most cases, a json output switch.
 */
#pragma once
// The parsed form of one invocation of vesk-browser: what the argument parser produces and the
// top-level run dispatches on.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "download/download_args.h"
#include "inspected_state/inspected_state_flag.h"
#include "policy_flags/policy_flags.h"
#include "session_target/session_target.h"
#include "upload/upload_args.h"

namespace vesk {

/// Only "--headed" and "--headless" are ever recorded, one entry per occurrence, in order.
using IgnoredGlobalFlags = std::vector<std::string>;

/// The variants of CliCommand, one per command; named as `CliCommand::Browser` and so on.
namespace command {

// A download run through a session; target picks the session, and args holds the download's own
// arguments.
struct Download {
  PendingConfirmationTarget target;
  IgnoredGlobalFlags ignored_global_flags;
  DownloadArgs args;
  PolicyFlags policy;
  bool json = false;
};

struct Help {
  std::optional<std::string> topic;
};

struct Setup {
  std::optional<std::string> firefox_path;
  bool windows = false;
};

// Starts a managed profile; url and firefox_path stay empty unless given on the command line.
struct Launch {
  std::string profile_name;  ///< managed profile name, "Default" when not given
  std::optional<std::string> url;
  std::optional<std::string> firefox_path;
  PolicyFlags policy;
};

struct Profiles {
  bool json = false;
};

struct SkillsList {
  bool json = false;
};

struct SkillsCat {
  std::string name;
  bool json = false;
};

struct Doctor {
  PolicyFlags policy;
  bool json = false;
};

struct DoctorFix {
  bool json = false;
};

struct Status {
  PolicyFlags policy;
  bool json = false;
};

struct SessionList {
  bool json = false;
};

struct SessionAttach {
  std::string session_id;
  bool json = false;
};

struct SessionCleanup {
  bool json = false;
};

struct StateSave {
  PendingConfirmationTarget target;
  IgnoredGlobalFlags ignored_global_flags;
  std::string path;
  PolicyFlags policy;
  bool json = false;
};

// Loads a saved state file; inspected defaults to None when no inspected-state flag is given.
struct StateLoad {
  PendingConfirmationTarget target;
  IgnoredGlobalFlags ignored_global_flags;
  std::string path;
  PolicyFlags policy;
  bool json = false;
  InspectedStateChoice inspected = InspectedStateChoice::None;
};

// Reads a state file without a session target or policy flags; record is a plain switch from the
// command line.
struct StateInspect {
  IgnoredGlobalFlags ignored_global_flags;
  std::string path;
  bool json = false;
  bool record = false;
};

struct StateList {
  IgnoredGlobalFlags ignored_global_flags;
  bool json = false;
};

struct StateShow {
  IgnoredGlobalFlags ignored_global_flags;
  std::string path_or_name;
  bool json = false;
};

struct StateRename {
  IgnoredGlobalFlags ignored_global_flags;
  std::string old_name;
  std::string new_name;
  bool json = false;
};

// name and all are separate fields, so the parser decides which combination is valid; this struct
// accepts either, both or neither.
struct StateClear {
  IgnoredGlobalFlags ignored_global_flags;
  std::optional<std::string> name;
  bool json = false;
  bool all = false;
};

// Unsigned day count; it is 0 until the parser sets it.
struct StateClean {
  IgnoredGlobalFlags ignored_global_flags;
  uint64_t days = 0;
  bool json = false;
};

// Runs a browser command after preloading the state at state_path; words is passed along like
// Browser::words.
struct StatePreload {
  PendingConfirmationTarget target;
  IgnoredGlobalFlags ignored_global_flags;
  std::string state_path;
  std::vector<std::string> words;  ///< the browser command, command word first
  PolicyFlags policy;
  bool json = false;
};

struct WaitDownload {
  PendingConfirmationTarget target;
  IgnoredGlobalFlags ignored_global_flags;
  PolicyFlags policy;
  WaitDownloadArgs args;
  bool json = false;
};

struct Upload {
  PendingConfirmationTarget target;
  IgnoredGlobalFlags ignored_global_flags;
  UploadArgs args;
  PolicyFlags policy;
  bool json = false;
};

struct Confirm {
  std::string id;
  bool json = false;
};

struct Deny {
  std::string id;
  bool json = false;
};

// Any other browser command, passed on as its words, which the batch and unavailable-word checks
// inspect starting from words.front().
struct Browser {
  PendingConfirmationTarget target;
  IgnoredGlobalFlags ignored_global_flags;
  std::vector<std::string> words;  ///< command word first
  PolicyFlags policy;
  bool json = false;
};

}  // namespace command

/// One parsed command. `CliCommand::Browser` and friends name the variants; `value` holds one.
struct CliCommand {
  using Download = command::Download;
  using Help = command::Help;
  using Setup = command::Setup;
  using Launch = command::Launch;
  using Profiles = command::Profiles;
  using SkillsList = command::SkillsList;
  using SkillsCat = command::SkillsCat;
  using Doctor = command::Doctor;
  using DoctorFix = command::DoctorFix;
  using Status = command::Status;
  using SessionList = command::SessionList;
  using SessionAttach = command::SessionAttach;
  using SessionCleanup = command::SessionCleanup;
  using StateSave = command::StateSave;
  using StateLoad = command::StateLoad;
  using StateInspect = command::StateInspect;
  using StateList = command::StateList;
  using StateShow = command::StateShow;
  using StateRename = command::StateRename;
  using StateClear = command::StateClear;
  using StateClean = command::StateClean;
  using StatePreload = command::StatePreload;
  using WaitDownload = command::WaitDownload;
  using Upload = command::Upload;
  using Confirm = command::Confirm;
  using Deny = command::Deny;
  using Browser = command::Browser;

  using Variant =
      std::variant<Download, Help, Setup, Launch, Profiles, SkillsList, SkillsCat, Doctor,
                   DoctorFix, Status, SessionList, SessionAttach, SessionCleanup, StateSave,
                   StateLoad, StateInspect, StateList, StateShow, StateRename, StateClear,
                   StateClean, StatePreload, WaitDownload, Upload, Confirm, Deny, Browser>;
  // A default-constructed CliCommand holds a value-initialised Download, since that is the first
  // alternative.
  Variant value;

  template <class T>
  bool is() const {
    // Tests the held alternative without throwing; call it before as<T>() whenever the variant
    // kind is unknown.
    return std::holds_alternative<T>(value);
  }
  template <class T>
  const T& as() const {
    // std::get throws std::bad_variant_access when value holds a different alternative than T.
    return std::get<T>(value);
  }
  template <class T>
  T& as() {
    return std::get<T>(value);
  }
};

}  // namespace vesk
