/*
 * Puts the program's interface in a GTK window around a WebKit view, with a tray menu, file
 * dialogs, clipboard access and JPEG snapshots. GTK belongs to the main thread, so methods that
 * other threads may call hand their GTK work to the main loop: those without an answer post it and
 * return, those with one wait for it. The constructor, open and run touch GTK directly and must be
 * called on the main thread, with run last, since it blocks until quit stops the loop. Posted work
 * is carried out only while that loop turns.
 */
#include "platform/gtk/gtk_shell.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <webkit2/webkit2.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>


namespace mv::platform {

// GTK handles shared by the shell's methods and their posted tasks. `indicator` and `menu` stay
// null until the task posted by startTray has run. `trayEnded` is read and set only in a menu
// handler on the main thread, so it needs no lock.
struct GtkShell::Widgets {
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    AppIndicator* indicator = nullptr;
    GtkWidget* menu = nullptr;
    bool trayEnded = false;
};

namespace {

// Runs `task` on the GTK main thread and waits for its result.
template <class T>
T onMainThread(std::function<T()> task) {
    // On the main thread the task runs in place: queueing it and then waiting would block the very
    // loop that has to run it.
    if (g_main_context_is_owner(g_main_context_default())) return task();
    struct Call {
        std::function<T()> task;
        std::promise<T> done;
    };
    auto* call = new Call{std::move(task), {}};  // owned by the idle callback below
    auto result = call->done.get_future();
    // The default priority puts the task ahead of idle-priority work such as redraws, which would
    // otherwise prolong the caller's wait.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            std::unique_ptr<Call> owned(static_cast<Call*>(data));
            if constexpr (std::is_void_v<T>) {
                owned->task();
                owned->done.set_value();
            } else {
                owned->done.set_value(owned->task());
            }
            // Removes the source after one run. `owned` deletes the call on return, so a second
            // run would use freed memory.
            return G_SOURCE_REMOVE;
        },
        call, nullptr);
    return result.get();
}

// Posts `task` to the main thread without waiting.
void post(std::function<void()> task) {
    // The heap copy lets the task outlive this call. Whatever the task captures by pointer must
    // still exist when the loop gets to it.
    auto* owned = new std::function<void()>(std::move(task));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(data));
            (*fn)();
            return G_SOURCE_REMOVE;
        },
        owned, nullptr);
}

// Shows the native chooser and returns the picked paths, or an empty list when the user cancels.
// It must run on the main thread; the dialog turns a nested main loop, so posted tasks and other
// events are still handled while it is open.
std::vector<std::string> runChooser(GtkWidget* parent, GtkFileChooserAction action, const FileDialogOptions& options,
                                    bool multiple = false) {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        options.title.c_str(), GTK_WINDOW(parent), action, action == GTK_FILE_CHOOSER_ACTION_SAVE ? "저장" : "열기",
        "취소");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    if (!options.defaultDirectory.empty()) gtk_file_chooser_set_current_folder(chooser, options.defaultDirectory.c_str());
    if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        // Sets only a proposed name, which need not exist on disk yet.
        if (!options.defaultFilename.empty()) gtk_file_chooser_set_current_name(chooser, options.defaultFilename.c_str());
    }
    for (const auto& filter : options.filters) {
        // The chooser takes over the new filter's floating reference, so it is not released here.
        GtkFileFilter* f = gtk_file_filter_new();
        gtk_file_filter_set_name(f, filter.displayName.c_str());
        for (const auto& pattern : filter.patterns) gtk_file_filter_add_pattern(f, pattern.c_str());
        gtk_file_chooser_add_filter(chooser, f);
    }
    if (multiple) gtk_file_chooser_set_select_multiple(chooser, TRUE);
    std::vector<std::string> chosen;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        // The list and its strings belong to the caller: each string is copied and freed in turn,
        // then the list nodes go.
        GSList* names = gtk_file_chooser_get_filenames(chooser);
        for (GSList* item = names; item != nullptr; item = item->next) {
            chosen.emplace_back(static_cast<const char*>(item->data));
            g_free(item->data);
        }
        g_slist_free(names);
    }
    g_object_unref(dialog);
    return chosen;
}

// What the snapshot shows, as JPEG of quality 70; wider than 1280 pixels it is scaled down to 1280 with
// the height in proportion.
Result<std::string> encodeSnapshotJpeg(cairo_surface_t* surface) {
    constexpr int kMaxWidth = 1280;
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    // Cairo reports a size of 0 for a surface that is not an image surface, so that case ends here
    // too.
    if (width <= 0 || height <= 0) return fail("the window shows nothing yet");
    GdkPixbuf* picture = gdk_pixbuf_get_from_surface(surface, 0, 0, width, height);
    if (picture == nullptr) return fail("the snapshot cannot be read");
    if (width > kMaxWidth) {
        // Widened to 64 bits so that the product cannot overflow an int. 2560 by 1440 gives 1440 *
        // 1280 / 2560 = 720; a very flat 3000 by 2 gives 0, which the next call raises to 1
        // because a picture needs at least one row.
        const int scaledHeight = static_cast<int>(static_cast<long long>(height) * kMaxWidth / width);
        GdkPixbuf* scaled = gdk_pixbuf_scale_simple(picture, kMaxWidth, scaledHeight > 0 ? scaledHeight : 1,
                                                    GDK_INTERP_HYPER);
        // Released before the check, so the failure return below does not leak the full-size
        // picture.
        g_object_unref(picture);
        if (scaled == nullptr) return fail("the snapshot cannot be scaled");
        picture = scaled;
    }
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* error = nullptr;
    // The option lists are null-terminated arrays of writable char pointers, which string literals
    // cannot fill directly.
    char quality[] = "quality";
    char seventy[] = "70";
    char* keys[] = {quality, nullptr};
    char* values[] = {seventy, nullptr};
    const gboolean saved = gdk_pixbuf_save_to_bufferv(picture, &buffer, &size, "jpeg", keys, values, &error);
    g_object_unref(picture);
    if (!saved) {
        std::string why = error != nullptr ? error->message : "unknown error";
        if (error != nullptr) g_error_free(error);
        return fail("JPEG encoding failed: " + why);
    }
    // Built with an explicit length, because JPEG data can contain zero bytes.
    std::string jpeg(buffer, size);
    g_free(buffer);
    return jpeg;
}

using SnapshotPromise = std::shared_ptr<std::promise<Result<std::string>>>;

// Turns the chooser's list into one optional path: an empty list, as after a cancel, becomes
// nothing.
std::optional<std::string> firstOf(std::vector<std::string> chosen) {
    if (chosen.empty()) return std::nullopt;
    return std::move(chosen.front());
}

}  // namespace

// Builds the window and the view but shows neither; open does that. The link handler keeps `this`,
// so the shell must stay in place for as long as the view can raise signals.
GtkShell::GtkShell(const WindowOptions& options, WindowHost host) : host_(std::move(host)), widgets_(new Widgets()) {
    widgets_->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(widgets_->window);
    gtk_window_set_title(window, options.title.c_str());
    gtk_window_set_default_size(window, options.width, options.height);
    GdkGeometry hints{};
    hints.min_width = options.minWidth;
    hints.min_height = options.minHeight;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);

    widgets_->view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    // GDK takes colour parts from 0 to 1, so a part of 15 becomes 15 / 255, about 0.059.
    const GdkRGBA background{options.background[0] / 255.0, options.background[1] / 255.0,
                             options.background[2] / 255.0, 1.0};
    webkit_web_view_set_background_color(widgets_->view, &background);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(widgets_->view));

    // Closing the window only hides it; the tray's "완전 종료" ends the program.
    g_signal_connect(widgets_->window, "delete-event",
                     G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer) -> gboolean {
                         gtk_widget_hide(w);
                         // TRUE stops GTK's default handler, which would destroy the window that
                         // showWindow needs later.
                         return TRUE;
                     }),
                     nullptr);

    // Links that want a new window open in the system browser, never inside the program's view.
    g_signal_connect(widgets_->view, "decide-policy",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer self) -> gboolean {
                         // FALSE leaves other navigation and response decisions to WebKit's
                         // default handling.
                         if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) return FALSE;
                         auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
                         WebKitURIRequest* request =
                             webkit_navigation_action_get_request(webkit_navigation_policy_decision_get_navigation_action(nav));
                         if (const gchar* uri = webkit_uri_request_get_uri(request)) {
                             const std::string target = uri;
                             // Only web addresses are passed on. A target with another scheme is
                             // dropped, as the decision is ignored below in both cases.
                             if (target.starts_with("http://") || target.starts_with("https://"))
                                 (void)static_cast<GtkShell*>(self)->openWithDefault(target);
                         }
                         webkit_policy_decision_ignore(decision);
                         return TRUE;
                     }),
                     this);
}

GtkShell::~GtkShell() { delete widgets_; }

// The load only starts here and goes on in the main loop, so the window can appear before the page
// does.
void GtkShell::open(const std::string& url) {
    webkit_web_view_load_uri(widgets_->view, url.c_str());
    gtk_widget_show_all(widgets_->window);
    gtk_window_present(GTK_WINDOW(widgets_->window));
}

void GtkShell::run() { gtk_main(); }

void GtkShell::showWindow() {
    // The task holds the widget pointer itself, and the caller returns before the window is shown.
    post([w = widgets_->window] {
        gtk_widget_show_all(w);
        gtk_window_present(GTK_WINDOW(w));
    });
}

void GtkShell::hideWindow() {
    post([w = widgets_->window] { gtk_widget_hide(w); });
}

void GtkShell::setAlwaysOnTop(bool onTop) {
    post([w = widgets_->window, onTop] { gtk_window_set_keep_above(GTK_WINDOW(w), onTop ? TRUE : FALSE); });
}

// May be called from several places, such as the tray and the end-signal thread; the exchange lets
// only the first call through. onQuit runs on that caller's thread before the loop is told to
// stop. The stop is posted so that it runs inside the main loop, which also makes it work when it
// is queued before run has started.
void GtkShell::quit() {
    if (quitting_.exchange(true)) return;
    if (host_.onQuit) host_.onQuit();
    post([] { gtk_main_quit(); });
}

Result<std::string> GtkShell::captureWindowJpeg() {
    // The snapshot is finished by the main loop, which the main thread would be blocking here.
    if (g_main_context_is_owner(g_main_context_default())) return fail("snapshot asked on the main thread");
    // Shared with the callbacks, so a snapshot that finishes after the timeout still finds a live
    // promise to set.
    auto done = std::make_shared<std::promise<Result<std::string>>>();
    auto answer = done->get_future();
    post([w = widgets_, done] {
        if (!gtk_widget_get_visible(w->window)) {
            done->set_value(fail("the window is hidden"));
            return;
        }
        webkit_web_view_get_snapshot(
            w->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer data) {
                // Takes back the heap-held shared pointer passed as user data, so it is freed on
                // the error return as well.
                std::unique_ptr<SnapshotPromise> owned(static_cast<SnapshotPromise*>(data));
                GError* error = nullptr;
                cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
                if (surface == nullptr) {
                    std::string why = error != nullptr ? error->message : "unknown error";
                    if (error != nullptr) g_error_free(error);
                    (*owned)->set_value(fail("snapshot failed: " + why));
                    return;
                }
                (*owned)->set_value(encodeSnapshotJpeg(surface));
                // The finish call handed over the surface, and the encoder only reads it.
                cairo_surface_destroy(surface);
            },
            new SnapshotPromise(done));
    });
    // The ten seconds cover the wait for the main loop as well as the snapshot and its encoding.
    if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return fail("snapshot timed out");
    return answer.get();
}

std::optional<std::string> GtkShell::openFileDialog(const FileDialogOptions& options) {
    // Capturing by reference works because onMainThread returns only after the task has run.
    return onMainThread<std::optional<std::string>>(
        [&] { return firstOf(runChooser(widgets_->window, GTK_FILE_CHOOSER_ACTION_OPEN, options)); });
}

std::vector<std::string> GtkShell::openFilesDialog(const FileDialogOptions& options) {
    return onMainThread<std::vector<std::string>>(
        [&] { return runChooser(widgets_->window, GTK_FILE_CHOOSER_ACTION_OPEN, options, true); });
}

std::optional<std::string> GtkShell::saveFileDialog(const FileDialogOptions& options) {
    return onMainThread<std::optional<std::string>>(
        [&] { return firstOf(runChooser(widgets_->window, GTK_FILE_CHOOSER_ACTION_SAVE, options)); });
}

Result<std::string> GtkShell::clipboardText() {
    return onMainThread<Result<std::string>>([]() -> Result<std::string> {
        GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
        // Turns a nested main loop until the clipboard's owner answers. A null answer, meaning no
        // text, becomes an empty string and not an error.
        gchar* text = gtk_clipboard_wait_for_text(clipboard);
        if (text == nullptr) return std::string();
        std::string out = text;
        g_free(text);
        return out;
    });
}

Status GtkShell::setClipboardText(std::string_view text) {
    return onMainThread<Status>([value = std::string(text)]() -> Status {
        GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
        gtk_clipboard_set_text(clipboard, value.data(), static_cast<gint>(value.size()));
        // Offers the text to the clipboard manager, so that it can stay available after the
        // program ends.
        gtk_clipboard_store(clipboard);
        return {};
    });
}

void GtkShell::startTray(std::string_view iconPng) {
    // The indicator takes an icon name from a theme folder, so the built-in icon goes to a private
    // folder of its own first.
    std::error_code ec;
    // The process id keeps the folders of processes running at the same time apart.
    const auto folder = host_.tempDir / ("marovinta-tray-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder, ec);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
    {
        // The enclosing block closes the stream, so the icon is written out before the task below
        // names it.
        std::ofstream out(folder / "marovinta-tray.png", std::ios::binary | std::ios::trunc);
        out.write(iconPng.data(), static_cast<std::streamsize>(iconPng.size()));
    }
    // `folder` is copied because startTray returns before the task runs; `this` is needed by the
    // menu handlers.
    post([this, folder] {
        auto* w = widgets_;
        // The icon name is the name of the file written above without its extension; the theme
        // path set next tells where to find it.
        w->indicator = app_indicator_new("marovinta", "marovinta-tray", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
        app_indicator_set_icon_theme_path(w->indicator, folder.c_str());
        app_indicator_set_icon_full(w->indicator, "marovinta-tray", "marovinta 교사용 앱");
        app_indicator_set_title(w->indicator, "marovinta 교사용 앱");

        w->menu = gtk_menu_new();
        GtkWidget* openItem = gtk_menu_item_new_with_label("열기");
        gtk_widget_set_tooltip_text(openItem, "앱 화면을 엽니다");
        GtkWidget* quitItem = gtk_menu_item_new_with_label("완전 종료");
        gtk_widget_set_tooltip_text(quitItem, "앱을 완전히 종료합니다");
        gtk_menu_shell_append(GTK_MENU_SHELL(w->menu), openItem);
        gtk_menu_shell_append(GTK_MENU_SHELL(w->menu), quitItem);
        g_signal_connect(openItem, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer self) {
                             static_cast<GtkShell*>(self)->showWindow();
                         }),
                         this);
        g_signal_connect(quitItem, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer self) {
                             auto* shell = static_cast<GtkShell*>(self);
                             if (shell->widgets_->trayEnded) return;  // once; later clicks do nothing
                             shell->widgets_->trayEnded = true;
                             shell->quit();
                         }),
                         this);
        // Menu items start hidden, so they are shown before the indicator takes the menu.
        gtk_widget_show_all(w->menu);
        app_indicator_set_menu(w->indicator, GTK_MENU(w->menu));
        // A new indicator is passive and stays out of sight until it is made active, here once
        // icon and menu are in place.
        app_indicator_set_status(w->indicator, APP_INDICATOR_STATUS_ACTIVE);
    });
}

}  // namespace mv::platform
