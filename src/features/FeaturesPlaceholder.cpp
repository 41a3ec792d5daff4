// Keeps the library non-empty while features land one by one.
namespace {
[[maybe_unused]] constexpr int kFeaturesLibrary = 0;
}
