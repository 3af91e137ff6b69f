// Until uploads and downloads are built in, their handlers refuse plainly.

#include "handlers.h"

namespace vesk::handlers {

Result<int> run_download(const CliCommand::Download&, const Services&) {
  return not_in_this_build("download");
}

Result<int> run_wait_download(const CliCommand::WaitDownload&, const Services&) {
  return not_in_this_build("wait --download");
}

Result<int> run_upload(const CliCommand::Upload&, const Services&) {
  return not_in_this_build("upload");
}

}  // namespace vesk::handlers
