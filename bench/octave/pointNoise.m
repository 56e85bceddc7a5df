function u = pointNoise(x, m)
% pointNoise  m numbers u_i in the open interval (-1, 1), a deterministic function of the
% bits of the point x alone: every solver that evaluates the same x sees the same noise,
% whatever it evaluated before, and no random generator state is read or changed.
% The 64-bit words of x are split into 32-bit halves, each half is xored with a hash of its
% position and hashed; the sum of those (mod 2^32) is hashed once more into h; then
% u_i = 2 (hash(h + i 0x9e3779b9 mod 2^32) + 1/2) / 2^32 - 1. The 32-bit hash is the
% xorshift-multiply finalizer lowbias32, computed exactly in doubles.
  words = double(typecast(x(:)', 'uint32'));
  positions = 1:numel(words);
  h = hash32(mod(sum(hash32(bitxor(words, hash32(positions)))), kTwoTo32));
  streams = hash32(mod(h + (1:m)' * 2654435769, kTwoTo32));
  u = 2 * (streams + 0.5) / kTwoTo32 - 1;
end

function h = hash32(h)
% lowbias32: h ^= h >> 16; h *= 0x7feb352d; h ^= h >> 15; h *= 0x846ca68b; h ^= h >> 16.
  h = bitxor(h, floor(h / 65536));
  h = multiplyMod32(h, 2146121005);
  h = bitxor(h, floor(h / 32768));
  h = multiplyMod32(h, 2221713035);
  h = bitxor(h, floor(h / 65536));
end

function p = multiplyMod32(a, c)
% a c mod 2^32 for integers a, c < 2^32, exact in doubles: with c = cHi 2^16 + cLo, every
% partial product stays below 2^48 < 2^53.
  cLo = mod(c, 65536);
  cHi = floor(c / 65536);
  p = mod(a * cLo + mod(a * cHi, 65536) * 65536, kTwoTo32);
end

function v = kTwoTo32()
  v = 4294967296;
end
