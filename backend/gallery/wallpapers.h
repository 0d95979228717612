// Slots, modes and the wallpaper files of a theme folder.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace vellomar::gallery {

inline constexpr std::string_view kSlotDefault = "default";
inline constexpr std::string_view kSlotMorning = "morning";
inline constexpr std::string_view kSlotNoon = "noon";
inline constexpr std::string_view kSlotEvening = "evening";
inline constexpr std::string_view kSlotNight = "night";
inline constexpr std::array<std::string_view, 4> kDaySlots = {kSlotMorning, kSlotNoon, kSlotEvening, kSlotNight};
inline constexpr std::array<std::string_view, 5> kAllSlots = {kSlotDefault, kSlotMorning, kSlotNoon, kSlotEvening,
                                                              kSlotNight};

inline constexpr std::string_view kModeTime = "time";
inline constexpr std::string_view kModeSingle = "single";

inline constexpr std::string_view kWallpapersFolder = "wallpapers";
// Looked up in this order.
inline constexpr std::array<std::string_view, 4> kWallpaperExtensions = {".jpg", ".jpeg", ".png", ".bmp"};

bool isDaySlot(std::string_view slot);
// The extension (with its dot) is one of the wallpaper extensions once lower-cased.
bool isWallpaperExtension(std::string_view ext);
// The slot named by a lower-cased, trimmed file name without its extension
// ("morning", "早晨", ...); empty when it names none.
std::string slotFromFilename(std::string_view name);

// The theme's "wallpapers" folder, its name compared without case (the
// exact name first); "<themeDir>/wallpapers" when there is none.
std::string wallpapersFolderOf(const std::string& themeDir);
bool isWallpapersFolderName(std::string_view name);

// "<themeDir>/wallpapers/<slot><ext>" for the first extension whose file
// exists and is not a folder, folder and file names compared without case
// (an exact name first); empty when there is none.
std::string findWallpaperExact(const std::string& themeDir, std::string_view slot);
// The slot's wallpaper, else the "default" one.
std::string findWallpaper(const std::string& themeDir, std::string_view slot);
bool hasTimeWallpapers(const std::string& themeDir);
bool hasAnyWallpaper(const std::string& themeDir);

}  // namespace vellomar::gallery
