/*
 * Puts an icon with a menu into the Linux status area. `install` first writes the pixels to a PNG
 * file, because the indicator takes a path, then builds the GTK menu and hands both to a new
 * indicator. Each menu widget carries a pointer to its `MenuItem`, which `activated` follows to
 * pass the item's id to the handler. The object must therefore stay alive and its items unchanged
 * for as long as the menu exists.
 */
#include "src/platform/tray/linux/appindicator_tray.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

#include <fmt/format.h>
#include <libayatana-appindicator/app-indicator.h>
#include <png.h>
#include <unistd.h>

namespace vorlix::platform::tray {

namespace {

constexpr const char* INDICATOR_ID = "vorlix";
constexpr const char* ICON_FILE = "tray-icon.png";

// Written beside under a temporary name and renamed over, so a host reading the file never
// sees half of it.
quarrix::Result<std::string, std::string> write_png(const std::string& folder,
                                                    const IconImage& icon) {
    // libpng trusts width and height and would read past a shorter buffer; 32 by 32 pixels need
    // 4096 bytes. The cast widens the product before it can overflow 32 bits.
    if (icon.width == 0 || icon.height == 0 ||
        icon.rgba.size() != static_cast<size_t>(icon.width) * icon.height * 4) {
        return quarrix::Err{std::string("the tray icon has no pixels")};
    }
    std::error_code error;
    // The error is not looked at: if the folder is missing, the write below fails and reports it.
    std::filesystem::create_directories(folder, error);
    const std::string path = folder + "/" + ICON_FILE;
    // In the same folder, so the rename stays within one file system and replaces the old icon in
    // one step. The process id keeps two running programs from writing to the same temporary file.
    const std::string temporary = fmt::format("{}.{}.tmp", path, getpid());
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = icon.width;
    image.height = icon.height;
    image.format = PNG_FORMAT_RGBA;
    // A row stride of 0 lets libpng work it out from the width. A return of 0 means failure, and a
    // partly written file is then removed.
    if (png_image_write_to_file(&image, temporary.c_str(), 0, icon.rgba.data(), 0, nullptr) == 0) {
        const std::string message = image.message;
        png_image_free(&image);
        std::remove(temporary.c_str());
        return quarrix::Err{fmt::format("cannot write the tray icon {}: {}", path, message)};
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        // Kept before `remove`, which may change `errno`.
        const int failure = errno;
        std::remove(temporary.c_str());
        return quarrix::Err{
            fmt::format("cannot write the tray icon {}: {}", path, std::strerror(failure))};
    }
    return path;
}

// Lives for the whole process: the indicator and its menu are never torn down, and the GTK
// signal handlers point into it.
class AppIndicatorTray final : public TrayBackend {
  public:
    explicit AppIndicatorTray(std::string icon_folder) : icon_folder_(std::move(icon_folder)) {}

    quarrix::Result<void, std::string> install(const IconImage& icon,
                                               std::vector<MenuItem> items,
                                               MenuHandler on_menu,
                                               IconHandler) override {
        const std::string icon_path = QX_TRY(write_png(icon_folder_, icon));
        on_menu_ = std::move(on_menu);
        // Moved into the member before the widgets are made, since they will point at these
        // elements.
        items_ = std::move(items);

        GtkWidget* menu = gtk_menu_new();
        if (menu == nullptr) {
            return quarrix::Err{std::string("cannot create the tray menu")};
        }
        for (const MenuItem& item : items_) {
            GtkWidget* widget = gtk_menu_item_new_with_label(item.text.c_str());
            if (widget == nullptr) {
                return quarrix::Err{fmt::format("cannot create the tray item `{}`", item.id)};
            }
            gtk_widget_set_sensitive(widget, item.enabled);
            // The label is the item's only text: no mnemonic, no accelerator.
            gtk_menu_item_set_use_underline(GTK_MENU_ITEM(widget), FALSE);
            // The loop goes by reference so that this is the address of the element in `items_`; a
            // copy's address would dangle after the round.
            g_object_set_data(G_OBJECT(widget), "vorlix-item", const_cast<MenuItem*>(&item));
            g_signal_connect(widget, "activate", G_CALLBACK(&AppIndicatorTray::activated), this);
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
        }
        // GTK widgets start hidden, and without this the menu would open empty.
        gtk_widget_show_all(menu);

        indicator_ = app_indicator_new(INDICATOR_ID, icon_path.c_str(),
                                       APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
        if (indicator_ == nullptr) {
            return quarrix::Err{std::string("cannot create the tray icon")};
        }
        app_indicator_set_icon_full(indicator_, icon_path.c_str(), INDICATOR_ID);
        app_indicator_set_menu(indicator_, GTK_MENU(menu));
        // A new indicator is passive and not shown. Activating it last means it appears with its
        // icon and menu in place.
        app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
        return {};
    }

  private:
    // Static because GTK calls a plain function; the object comes back through `data`, as given to
    // `g_signal_connect`.
    static void activated(GtkMenuItem* widget, gpointer data) {
        auto* self = static_cast<AppIndicatorTray*>(data);
        const auto* item =
            static_cast<const MenuItem*>(g_object_get_data(G_OBJECT(widget), "vorlix-item"));
        // Calling an empty `std::function` would throw, here through GTK's C code, so the handler
        // is tested too.
        if (item != nullptr && item->enabled && self->on_menu_) {
            self->on_menu_(item->id);
        }
    }

    std::string icon_folder_;
    MenuHandler on_menu_;
    // Must not grow or be reassigned once the menu is built, as that would move the elements the
    // widgets point to.
    std::vector<MenuItem> items_;
    AppIndicator* indicator_ = nullptr;
};

}  // namespace

std::unique_ptr<TrayBackend> appindicator_tray(std::string icon_folder) {
    return std::make_unique<AppIndicatorTray>(std::move(icon_folder));
}

}  // namespace vorlix::platform::tray
