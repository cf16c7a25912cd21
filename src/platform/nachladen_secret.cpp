// libsecret, opened with the first keyring access.
#include <libsecret/secret.h>

#include "platform/nachladen.hpp"

// Forwards the libsecret calls for looking up, storing, clearing and searching keyring entries,
// each entry giving the return type, the name, the typed parameters and the same arguments again
// for the call. Both lists must match the libsecret prototype in order. The calls pair up by
// ownership: a looked-up password goes back through secret_password_free, and the value from
// secret_item_get_secret through secret_value_unref. The text from secret_value_get belongs to
// that value, so it must be copied before the unref.
ZELKOR_WEITER(secret, gchar*, secret_password_lookupv_sync,
              (const SecretSchema* schema, GHashTable* attribute, GCancellable* abbruch, GError** fehler),
              (schema, attribute, abbruch, fehler))
ZELKOR_WEITER(secret, gboolean, secret_password_storev_sync,
              (const SecretSchema* schema, GHashTable* attribute, const gchar* sammlung, const gchar* etikett,
               const gchar* passwort, GCancellable* abbruch, GError** fehler),
              (schema, attribute, sammlung, etikett, passwort, abbruch, fehler))
ZELKOR_WEITER(secret, gboolean, secret_password_clearv_sync,
              (const SecretSchema* schema, GHashTable* attribute, GCancellable* abbruch, GError** fehler),
              (schema, attribute, abbruch, fehler))
ZELKOR_WEITER(secret, void, secret_password_free, (gchar * passwort), (passwort))
ZELKOR_WEITER(secret, GList*, secret_service_search_sync,
              (SecretService * dienst, const SecretSchema* schema, GHashTable* attribute, SecretSearchFlags art,
               GCancellable* abbruch, GError** fehler),
              (dienst, schema, attribute, art, abbruch, fehler))
ZELKOR_WEITER(secret, GHashTable*, secret_item_get_attributes, (SecretItem * eintrag), (eintrag))
ZELKOR_WEITER(secret, SecretValue*, secret_item_get_secret, (SecretItem * eintrag), (eintrag))
ZELKOR_WEITER(secret, const gchar*, secret_value_get, (SecretValue * wert, gsize* laenge), (wert, laenge))
ZELKOR_WEITER(secret, void, secret_value_unref, (gpointer wert), (wert))
