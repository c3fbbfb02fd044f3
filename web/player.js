// Playing a converter WAV through Web Audio, a program at a time if asked, and rendering the
// same audio graph offline to see what the browser's playback makes of the signal.
"use strict";

const BriskPlayer = (() => {
  const WAV_RATE = 44100;
  // Silence ahead of every Play, not part of the WAV: an output that wakes up as sound starts
  // (Bluetooth, HDMI, a phone leaving power saving) loses this, not the leader.
  const LEAD_IN = 1;

  // At a rate other than the WAV's: the band-limited waveform sampled at that rate, from
  // rebuild(samples, rate), set once the WebAssembly module is there.
  let rebuild = null;

  // The page's whole audio graph: the WAV's samples straight to the output, nothing between.
  function connectPlayback(ctx, buffer) {
    const source = ctx.createBufferSource();
    source.buffer = buffer;
    source.connect(ctx.destination);
    return source;
  }

  // A buffer at the context's own rate: the browser never interpolates between samples (a
  // buffer source's interpolation moves the edges by up to half a sample).
  function bufferOf(ctx, samples) {
    const rate = ctx.sampleRate;
    if (rate !== WAV_RATE) {
      const rendered = rebuild(samples, rate);
      const buffer = ctx.createBuffer(1, Math.max(1, rendered.length), rate);
      buffer.getChannelData(0).set(rendered);
      return buffer;
    }
    const buffer = ctx.createBuffer(1, Math.max(1, samples.length), WAV_RATE);
    const data = buffer.getChannelData(0);
    for (let i = 0; i < samples.length; ++i) data[i] = (samples[i] - 128) / 128;
    return buffer;
  }

  // What an output running at rate Hz receives when the page plays these 8-bit samples from
  // the start: the lead-in, then the WAV.
  async function render(samples, rate) {
    const ctx = new OfflineAudioContext(1, Math.round(LEAD_IN * rate) + Math.ceil(samples.length * rate / WAV_RATE), rate);
    connectPlayback(ctx, bufferOf(ctx, samples)).start(LEAD_IN);
    const rendered = await ctx.startRendering();
    return rendered.getChannelData(0);
  }

  // An AudioContext at the WAV's own rate where the browser allows one, and the rate the
  // device's output runs at (what a context gets when it asks for nothing).
  function deviceRate() {
    try {
      const probe = new (window.AudioContext || window.webkitAudioContext)();
      const rate = probe.sampleRate;
      probe.close();
      return rate;
    } catch (e) {
      return 0;  // no audio output, or none before a gesture
    }
  }

  // The rate the page asks its context for: the WAV's own, or in tests one a browser might give.
  let asked = WAV_RATE;

  function openContext() {
    const Context = window.AudioContext || window.webkitAudioContext;
    const device = deviceRate();
    let ctx;
    try {
      ctx = new Context({ sampleRate: asked });
    } catch (e) {
      ctx = new Context();
    }
    return { ctx, deviceRate: device || ctx.sampleRate };
  }

  class Player {
    // events: tick(seconds), paused(programIndex), ended()
    constructor(events) {
      this.events = events;
      this.audio = null;
      this.buffer = null;
      this.spans = [];
      this.position = 0;  // seconds into the WAV where the next Play starts
      this.source = null;
      this.timer = 0;
    }

    load(samples, spans) {
      this.stop();
      this.samples = samples;
      this.spans = spans;
      this.buffer = null;
      this.position = 0;
    }

    get duration() { return this.samples ? this.samples.length / WAV_RATE : 0; }
    get playing() { return this.source !== null; }

    // Lazily, on the first Play: browsers start audio only from a user's gesture.
    context() {
      if (!this.audio) this.audio = openContext();
      if (!this.buffer) this.buffer = bufferOf(this.audio.ctx, this.samples);
      return this.audio;
    }

    elapsed() {
      if (!this.playing) return this.position;
      return Math.min(this.until, this.startPosition + Math.max(0, this.audio.ctx.currentTime - this.startTime));
    }

    // The program whose stretch (up to its pause point) holds time t.
    programAt(t) {
      const sample = t * WAV_RATE;
      const i = this.spans.findIndex((s) => sample < s.cut);
      return i < 0 ? this.spans.length - 1 : i;
    }

    play(stopAtEachProgram) {
      if (this.playing || !this.samples) return;
      const { ctx } = this.context();
      ctx.resume();
      // From a whole frame of the buffer: a fraction would have the browser interpolate.
      const rate = this.buffer.sampleRate;
      this.position = Math.round(this.position * rate) / rate;
      const source = connectPlayback(ctx, this.buffer);
      this.source = source;
      this.startPosition = this.position;
      this.startTime = ctx.currentTime + LEAD_IN;
      source.onended = () => {
        if (this.source !== source) return;  // stopped by the user
        this.source = null;
        clearInterval(this.timer);
        if (this.until >= this.duration - 1e-6) {
          this.position = 0;
          this.events.ended();
        } else {
          this.position = this.until;
          this.events.paused(this.untilProgram);
        }
        this.events.tick(this.position);
      };
      source.start(this.startTime, this.position);
      this.until = this.duration;
      this.stopAtEachProgram(stopAtEachProgram);
      this.timer = setInterval(() => this.events.tick(this.elapsed()), 100);
      this.events.tick(this.position);
    }

    // Where playback stops: after the program playing (or about to), or at the end. Changed
    // during play, the source's stop is set again; the last one set is the one that counts.
    stopAtEachProgram(on) {
      if (!this.playing) return;
      const program = this.programAt(this.elapsed());
      this.untilProgram = program;
      this.until = on && program >= 0 ? this.spans[program].cut / WAV_RATE : this.duration;
      this.source.stop(this.startTime + (this.until - this.startPosition));
    }

    // The next Play opens a new context (the rate asked may have changed).
    closeContext() {
      this.stop();
      if (this.audio) this.audio.ctx.close();
      this.audio = null;
      this.buffer = null;
    }

    stop() {
      const source = this.source;
      this.source = null;
      clearInterval(this.timer);
      if (source) source.stop();
      this.position = 0;
      if (this.events) this.events.tick(0);
    }
  }

  return {
    Player, render, deviceRate, WAV_RATE, LEAD_IN,
    setRebuild: (f) => { rebuild = f; },
    askRate: (rate) => { asked = rate; },
  };
})();
