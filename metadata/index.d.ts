/// <reference types="node" />

import type { AudioImageType } from '../index.js';

export type { AudioImageType };

/** A file by its path, or by a `file:` URL, as `fs` takes them. */
export type PathLike = string | URL;

/** The container type a file was recognised as, from its content alone. */
export type AudioType =
  | 'mp3' | 'aac' | 'flac' | 'mp4' | 'vorbis' | 'opus' | 'speex' | 'wav' | 'aiff' | 'ape' | 'mpc' | 'wavpack';

/** The tag formats a file can carry. */
export type TagFormat = 'id3v2' | 'id3v1' | 'ape' | 'mp4' | 'vorbis' | 'riff-info' | 'aiff-text';

/**
 * A tag as a property map: upper-case keys of one vocabulary (TITLE, ARTIST, TRACKNUMBER,
 * TRACKTOTAL, MUSICBRAINZ_ALBUMID, ...), and items outside it under their own names; each key's
 * values as text, in order.
 */
export type PropertyMap = Record<string, string[]>;

/** What the audio stream's headers tell. */
export interface AudioProperties {
  /** Seconds, fractional. */
  duration: number;
  /** Kilobits per second. */
  bitrate: number;
  sampleRate: number;
  channels: number;
  /** Where the format states it. */
  bitsPerSample?: number;
  codec?: string;
  lossless?: boolean;
}

export interface MetadataPicture<Data extends Buffer | Uint8Array = Buffer> {
  type: AudioImageType;
  mimeType?: string;
  description?: string;
  /** The encoded image; empty when read with `pictures: false`. */
  data: Data;
}

export interface TagFields {
  format: TagFormat;
  primary: boolean;
  fields: PropertyMap;
}

export interface Metadata {
  type: AudioType;
  audio: AudioProperties;
  /** The primary tag's fields ({} when the file has no primary tag). */
  fields: PropertyMap;
  /** The primary tag's pictures. */
  pictures: MetadataPicture[];
  /** Every tag the file carries, the primary one first. */
  tags: TagFields[];
}

export interface MetadataChange {
  /** Each key's new values; null or [] removes the key. Keys not named stay as they are. */
  fields?: Record<string, string[] | null>;
  /** When given, replaces all pictures of the primary tag. */
  pictures?: Array<MetadataPicture<Buffer | Uint8Array>>;
}

export interface ReadMetadataOptions {
  /** false lists the pictures without their bytes. Default true. */
  pictures?: boolean;
}

/**
 * Reads a file's tags and audio properties: by path, or from a Buffer/Uint8Array holding the
 * whole file.
 */
export declare function readMetadata(
  source: PathLike | Buffer | Uint8Array,
  options?: ReadMetadataOptions,
): Promise<Metadata>;

/** Applies the change to the file's primary tag (created when missing) and saves it in place. */
export declare function writeMetadata(path: PathLike, change: MetadataChange): Promise<void>;

/** Applies the change to the primary tag of the file held in `source`; resolves with the new file. */
export declare function writeMetadataToBuffer(
  source: Buffer | Uint8Array,
  change: MetadataChange,
): Promise<Buffer>;
