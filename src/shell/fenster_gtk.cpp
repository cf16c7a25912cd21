/*
 * Builds a GTK window around one WebKit view and runs GTK's main loop until something ends it. The
 * extern "C" entry point initialises GTK, stores the log callback and hands out the window object;
 * laden() then fixes the origin that may be shown and starts the load, and ausfuehren() blocks in
 * the loop. Closing the window and the handled signals both end in gtk_main_quit(). WebKit calls
 * back into static handlers: entscheiden() gets the object as its user data, geladen() uses the
 * namespace-wide callback.
 */
#include "shell/fenster.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "kern/version.hpp"

namespace fenster {
namespace {

fenster::Melder melder = nullptr;

// Runs from the main loop, not in signal context, so it may call GTK. A signal that comes before
// ausfuehren() waits for the loop.
gboolean beenden(gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

class GtkSchale : public Schale {
 public:
  GtkSchale() {
    fenster_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_name(fenster_, "main");
    gtk_window_set_title(GTK_WINDOW(fenster_), zelkor::kTitel);
    gtk_window_set_default_size(GTK_WINDOW(fenster_), 1280, 800);
    GdkGeometry g{};
    g.min_width = 1024;
    g.min_height = 700;
    gtk_window_set_geometry_hints(GTK_WINDOW(fenster_), nullptr, &g, GDK_HINT_MIN_SIZE);
    g_signal_connect(fenster_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }), nullptr);

    ansicht_ = WEBKIT_WEB_VIEW(webkit_web_view_new());
    auto* einst = webkit_web_view_get_settings(ansicht_);
    webkit_settings_set_enable_developer_extras(einst, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(einst, FALSE);
    g_signal_connect(ansicht_, "decide-policy", G_CALLBACK(&GtkSchale::entscheiden), this);
    g_signal_connect(ansicht_, "load-changed", G_CALLBACK(&GtkSchale::geladen), nullptr);
    gtk_container_add(GTK_CONTAINER(fenster_), GTK_WIDGET(ansicht_));
    gtk_widget_show_all(fenster_);

    g_unix_signal_add(SIGINT, beenden, nullptr);
    g_unix_signal_add(SIGTERM, beenden, nullptr);
    // A closed terminal ends the application the same way.
    g_unix_signal_add(SIGHUP, beenden, nullptr);
  }

  void laden(const std::string& url) override {
    ursprung_ = url.substr(0, url.find('/', std::string("http://").size()) + 1);
    webkit_web_view_load_uri(ansicht_, url.c_str());
  }

  void ausfuehren() override { gtk_main(); }

 private:
  // The window shows only the application's own page; other addresses are
  // opened through the browser opener, never inside the window.
  static gboolean entscheiden(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType typ, gpointer selbst) {
    // The cast below holds only for these two types; WebKit decides the others itself.
    if (typ != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && typ != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
      return FALSE;
    auto* aktion = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(d));
    const char* ziel = webkit_uri_request_get_uri(webkit_navigation_action_get_request(aktion));
    const auto& ursprung = static_cast<GtkSchale*>(selbst)->ursprung_;
    // A request for a new window is refused even for the own origin, and so is a missing address.
    if (typ == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && ziel && std::string(ziel).starts_with(ursprung))
      return FALSE;
    webkit_policy_decision_ignore(d);
    return TRUE;
  }

  static void geladen(WebKitWebView*, WebKitLoadEvent e, gpointer) {
    if (e == WEBKIT_LOAD_FINISHED && melder) melder("Seite geladen");
  }

  GtkWidget* fenster_;
  WebKitWebView* ansicht_;
  std::string ursprung_;
};

}  // namespace
}  // namespace fenster

extern "C" __attribute__((visibility("default"))) fenster::Schale* zelkor_fenster_erstellen(int* argc, char*** argv,
                                                                                            fenster::Melder melden) {
  if (!gtk_init_check(argc, argv)) return nullptr;
  fenster::melder = melden;
  return new fenster::GtkSchale();
}
