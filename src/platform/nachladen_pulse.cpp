// PulseAudio, opened when the microphone is first used.
#include <pulse/pulseaudio.h>

#include "platform/nachladen.hpp"

// Each line defines one library function that the microphone code calls. Its first call looks the
// real function up by name and keeps the address in a static, whose initialisation is thread-safe;
// later calls go straight through. So pa_strerror(e) becomes a lookup of "pa_strerror" once and
// `ziel(e)` from then on. Return type and parameters must match the header's declaration, or the
// definition conflicts with it. A lookup that fails ends the process, which is why
// Verbindung::oeffnen() asks laden() before it calls anything from this list. The void functions
// work with the same macro because C++ allows returning a void expression.
ZELKOR_WEITER(pulse, const char*, pa_strerror, (int e), (e))
ZELKOR_WEITER(pulse, pa_threaded_mainloop*, pa_threaded_mainloop_new, (void), ())
ZELKOR_WEITER(pulse, void, pa_threaded_mainloop_free, (pa_threaded_mainloop * m), (m))
ZELKOR_WEITER(pulse, pa_mainloop_api*, pa_threaded_mainloop_get_api, (pa_threaded_mainloop * m), (m))
ZELKOR_WEITER(pulse, int, pa_threaded_mainloop_start, (pa_threaded_mainloop * m), (m))
ZELKOR_WEITER(pulse, void, pa_threaded_mainloop_stop, (pa_threaded_mainloop * m), (m))
ZELKOR_WEITER(pulse, void, pa_threaded_mainloop_lock, (pa_threaded_mainloop * m), (m))
ZELKOR_WEITER(pulse, void, pa_threaded_mainloop_unlock, (pa_threaded_mainloop * m), (m))
ZELKOR_WEITER(pulse, void, pa_threaded_mainloop_wait, (pa_threaded_mainloop * m), (m))
ZELKOR_WEITER(pulse, void, pa_threaded_mainloop_signal, (pa_threaded_mainloop * m, int warten), (m, warten))
ZELKOR_WEITER(pulse, pa_context*, pa_context_new, (pa_mainloop_api * api, const char* name), (api, name))
ZELKOR_WEITER(pulse, void, pa_context_unref, (pa_context * c), (c))
ZELKOR_WEITER(pulse, int, pa_context_connect,
              (pa_context * c, const char* server, pa_context_flags_t flags, const pa_spawn_api* api),
              (c, server, flags, api))
ZELKOR_WEITER(pulse, void, pa_context_disconnect, (pa_context * c), (c))
ZELKOR_WEITER(pulse, int, pa_context_errno, (const pa_context* c), (c))
ZELKOR_WEITER(pulse, pa_context_state_t, pa_context_get_state, (const pa_context* c), (c))
ZELKOR_WEITER(pulse, void, pa_context_set_state_callback, (pa_context * c, pa_context_notify_cb_t cb, void* daten),
              (c, cb, daten))
ZELKOR_WEITER(pulse, pa_operation*, pa_context_get_server_info, (pa_context * c, pa_server_info_cb_t cb, void* daten),
              (c, cb, daten))
ZELKOR_WEITER(pulse, pa_operation*, pa_context_get_source_info_list,
              (pa_context * c, pa_source_info_cb_t cb, void* daten), (c, cb, daten))
ZELKOR_WEITER(pulse, pa_operation_state_t, pa_operation_get_state, (const pa_operation* o), (o))
ZELKOR_WEITER(pulse, void, pa_operation_unref, (pa_operation * o), (o))
ZELKOR_WEITER(pulse, pa_stream*, pa_stream_new,
              (pa_context * c, const char* name, const pa_sample_spec* ss, const pa_channel_map* karte),
              (c, name, ss, karte))
ZELKOR_WEITER(pulse, int, pa_stream_connect_record,
              (pa_stream * s, const char* geraet, const pa_buffer_attr* attr, pa_stream_flags_t flags),
              (s, geraet, attr, flags))
ZELKOR_WEITER(pulse, int, pa_stream_disconnect, (pa_stream * s), (s))
ZELKOR_WEITER(pulse, void, pa_stream_unref, (pa_stream * s), (s))
ZELKOR_WEITER(pulse, pa_stream_state_t, pa_stream_get_state, (const pa_stream* s), (s))
ZELKOR_WEITER(pulse, void, pa_stream_set_state_callback, (pa_stream * s, pa_stream_notify_cb_t cb, void* daten),
              (s, cb, daten))
ZELKOR_WEITER(pulse, void, pa_stream_set_read_callback, (pa_stream * s, pa_stream_request_cb_t cb, void* daten),
              (s, cb, daten))
ZELKOR_WEITER(pulse, int, pa_stream_peek, (pa_stream * s, const void** daten, size_t* n), (s, daten, n))
ZELKOR_WEITER(pulse, int, pa_stream_drop, (pa_stream * s), (s))
ZELKOR_WEITER(pulse, size_t, pa_stream_readable_size, (const pa_stream* s), (s))
ZELKOR_WEITER(pulse, int, pa_sample_spec_valid, (const pa_sample_spec* ss), (ss))
ZELKOR_WEITER(pulse, size_t, pa_usec_to_bytes, (pa_usec_t t, const pa_sample_spec* ss), (t, ss))
ZELKOR_WEITER(pulse, struct timeval*, pa_gettimeofday, (struct timeval * tv), (tv))
ZELKOR_WEITER(pulse, struct timeval*, pa_timeval_add, (struct timeval * tv, pa_usec_t v), (tv, v))
