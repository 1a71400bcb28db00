#include "platform/daemon/linux_settings_place.h"

#include <sys/stat.h>

#include "platform/linux/linux_files.h"

namespace velk {
namespace {

// The name velk reads its settings under (settings/read_settings.h).
constexpr std::string_view kSettingsFileName = "VELK.SET";

struct Place {
  std::string file;
  std::string folder;
};

Place Resolve(std::string_view path) {
  const std::string given(path);
  struct stat status {};
  if (::stat(given.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    return {given + "/" + std::string(kSettingsFileName), given};
  }
  const std::size_t slash = given.rfind('/');
  if (slash == std::string::npos) return {given, "."};
  return {given, slash == 0 ? "/" : given.substr(0, slash)};
}

// The settings file under its usual name, whatever it is called on disk.
class OneFile final : public FileSystem {
 public:
  explicit OneFile(std::string path) : path_(std::move(path)) {}
  std::unique_ptr<InputFile> OpenForReading(std::string_view name,
                                            FileCondition& condition) override {
    if (name != kSettingsFileName) {
      condition = FileCondition::kNotFound;
      return nullptr;
    }
    return files_.OpenForReading(path_, condition);
  }

 private:
  std::string path_;
  LinuxFileSystem files_;
};

}  // namespace

std::unique_ptr<FileSystem> LinuxSettingsPlace::FilesFor(std::string_view path) {
  return std::make_unique<OneFile>(Resolve(path).file);
}

std::string LinuxSettingsPlace::PortDevice(std::string_view path, int port) {
  LinuxSerialPaths paths = ports_;
  paths.directory = Resolve(path).folder;
  return LinuxSerialDevices([](int) {}, paths).PathOf(port);
}

}  // namespace velk
