#pragma once
// A speech model in whisper.cpp's file format with tiny dimensions and
// fixed-seed weights, so that the real loading and recognition code runs end
// to end in tests (no trained model can be had here). Its decoder is built
// to answer every input with one word, "hallo", and the end of text: the
// tests check that text comes out, not what was said.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace kleines_modell {

inline constexpr int kVokabeln = 51865;  // the multilingual vocabulary size: languages exist
inline constexpr int kBreite = 16;
inline constexpr int kTextToken = 256;  // " hallo"
inline constexpr int kEot = 50257, kNot = 50363;

// Writes the model; answers false when the file cannot be written.
inline bool schreiben(const std::string& pfad, std::uint32_t saat = 7) {
  std::ofstream aus(pfad, std::ios::binary | std::ios::trunc);
  auto i32 = [&](std::int32_t v) { aus.write(reinterpret_cast<const char*>(&v), 4); };
  auto f32 = [&](float v) { aus.write(reinterpret_cast<const char*>(&v), 4); };
  std::uint32_t x = saat ? saat : 1;
  auto zufall = [&](float breite) {  // xorshift32, uniform in [-breite, breite]
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return (static_cast<float>(x) / 4294967295.0f * 2.0f - 1.0f) * breite;
  };

  i32(0x67676d6c);                                                                   // "ggml"
  for (int v : {kVokabeln, 1500, kBreite, 2, 1, 448, kBreite, 2, 1, 80, 1}) i32(v);  // ftype 1: f16
  i32(80);
  i32(201);
  for (int i = 0; i < 80 * 201; ++i) f32(0.01f + 0.01f * (zufall(1) + 1));
  // Vocabulary: every single byte (the tokenizer needs them, " " among them),
  // then the one word. The rest is made up by the library.
  i32(257);
  for (int b = 0; b < 256; ++b) {
    i32(1);
    char c = static_cast<char>(b);
    aus.write(&c, 1);
  }
  const std::string wort = " hallo";
  i32(static_cast<std::int32_t>(wort.size()));
  aus.write(wort.data(), static_cast<std::streamsize>(wort.size()));

  // Half precision, as the library wants its matrices (round to nearest).
  auto f16 = [&](float v) {
    std::uint32_t b;
    std::memcpy(&b, &v, 4);
    std::uint16_t vz = static_cast<std::uint16_t>((b >> 16) & 0x8000);
    int exp = static_cast<int>((b >> 23) & 0xff) - 127 + 15;
    std::uint32_t mant = b & 0x7fffff;
    std::uint16_t h;
    if (exp <= 0) {
      h = vz;  // tiny values become zero: none of ours matter there
    } else {
      h = static_cast<std::uint16_t>(vz | (exp << 10) | (mant >> 13));
      if (mant & 0x1000) ++h;
    }
    aus.write(reinterpret_cast<const char*>(&h), 2);
  };
  // Matrices (two dimensions or more) in half precision, the rest in f32.
  auto tensor = [&](const std::string& name, std::vector<int> ne, auto wert) {
    const bool halb = ne.size() >= 2 && name.find("positional_embedding") == std::string::npos &&
                      name.find(".bias") == std::string::npos;
    i32(static_cast<std::int32_t>(ne.size()));
    i32(static_cast<std::int32_t>(name.size()));
    i32(halb ? 1 : 0);
    long n = 1;
    for (int d : ne) {
      i32(d);
      n *= d;
    }
    aus.write(name.data(), static_cast<std::streamsize>(name.size()));
    for (long i = 0; i < n; ++i) halb ? f16(wert(i)) : f32(wert(i));
  };
  auto zufaellig = [&](float b) { return [&, b](long) { return zufall(b); }; };
  auto null = [](long) { return 0.0f; };
  auto eins = [](long) { return 1.0f; };
  const int S = kBreite;

  tensor("encoder.positional_embedding", {S, 1500}, zufaellig(0.1f));
  tensor("encoder.conv1.weight", {3, 80, S}, zufaellig(0.1f));
  tensor("encoder.conv1.bias", {1, S}, zufaellig(0.1f));
  tensor("encoder.conv2.weight", {3, S, S}, zufaellig(0.1f));
  tensor("encoder.conv2.bias", {1, S}, zufaellig(0.1f));
  tensor("encoder.ln_post.weight", {S}, eins);
  tensor("encoder.ln_post.bias", {S}, null);
  const std::string e = "encoder.blocks.0.";
  tensor(e + "mlp_ln.weight", {S}, eins);
  tensor(e + "mlp_ln.bias", {S}, null);
  tensor(e + "mlp.0.weight", {S, 4 * S}, zufaellig(0.1f));
  tensor(e + "mlp.0.bias", {4 * S}, null);
  tensor(e + "mlp.2.weight", {4 * S, S}, zufaellig(0.1f));
  tensor(e + "mlp.2.bias", {S}, null);
  tensor(e + "attn_ln.weight", {S}, eins);
  tensor(e + "attn_ln.bias", {S}, null);
  for (const char* w : {"attn.query.weight", "attn.key.weight", "attn.value.weight", "attn.out.weight"})
    tensor(e + w, {S, S}, zufaellig(0.1f));
  for (const char* b : {"attn.query.bias", "attn.value.bias", "attn.out.bias"}) tensor(e + b, {S}, null);

  // Decoder: every block adds nothing (zero projections), so the last
  // position's state is its token's embedding. "No timestamps" points to the
  // word, the word to the end of text.
  tensor("decoder.positional_embedding", {S, 448}, null);
  tensor("decoder.token_embedding.weight", {S, kVokabeln}, [&](long i) {
    long t = i / S, d = i % S;
    if (t == kNot) return d == 0 ? 8.0f : 0.0f;
    if (t == kTextToken) return d == 0 ? 7.0f : d == 1 ? 7.0f : 0.0f;
    if (t == kEot) return d == 1 ? 20.0f : 0.0f;
    return zufall(0.02f);
  });
  tensor("decoder.ln.weight", {S}, eins);
  tensor("decoder.ln.bias", {S}, null);
  const std::string d = "decoder.blocks.0.";
  for (const char* teil : {"", "cross_"}) {
    std::string p = d + teil;
    tensor(p + "attn_ln.weight", {S}, eins);
    tensor(p + "attn_ln.bias", {S}, null);
    for (const char* w : {"attn.query.weight", "attn.key.weight", "attn.value.weight"})
      tensor(p + w, {S, S}, zufaellig(0.1f));
    tensor(p + "attn.out.weight", {S, S}, null);
    for (const char* b : {"attn.query.bias", "attn.value.bias", "attn.out.bias"}) tensor(p + b, {S}, null);
  }
  tensor(d + "mlp_ln.weight", {S}, eins);
  tensor(d + "mlp_ln.bias", {S}, null);
  tensor(d + "mlp.0.weight", {S, 4 * S}, zufaellig(0.1f));
  tensor(d + "mlp.0.bias", {4 * S}, null);
  tensor(d + "mlp.2.weight", {4 * S, S}, null);
  tensor(d + "mlp.2.bias", {S}, null);
  aus.flush();
  return static_cast<bool>(aus);
}

}  // namespace kleines_modell
