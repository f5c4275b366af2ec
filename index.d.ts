/// <reference types="node" />

/** The type of a picture: every member is the string equal to its own name. */
export declare const AudioImageType: {
  readonly Icon: 'Icon';
  readonly OtherIcon: 'OtherIcon';
  readonly CoverFront: 'CoverFront';
  readonly CoverBack: 'CoverBack';
  readonly Leaflet: 'Leaflet';
  readonly Media: 'Media';
  readonly LeadArtist: 'LeadArtist';
  readonly Artist: 'Artist';
  readonly Conductor: 'Conductor';
  readonly Band: 'Band';
  readonly Composer: 'Composer';
  readonly Lyricist: 'Lyricist';
  readonly RecordingLocation: 'RecordingLocation';
  readonly DuringRecording: 'DuringRecording';
  readonly DuringPerformance: 'DuringPerformance';
  readonly ScreenCapture: 'ScreenCapture';
  readonly BrightFish: 'BrightFish';
  readonly Illustration: 'Illustration';
  readonly BandLogo: 'BandLogo';
  readonly PublisherLogo: 'PublisherLogo';
  readonly Other: 'Other';
};
export type AudioImageType = (typeof AudioImageType)[keyof typeof AudioImageType];

/**
 * The bytes of an audio file or a picture as the functions take them: a `Buffer` or any other
 * `Uint8Array`. They are read in place, never modified; keep the memory where it is (do not
 * transfer its `ArrayBuffer`) until the call has settled.
 */
export type Bytes = Buffer | Uint8Array;

/** A position within a set: a track within its album, a disc within its set. */
export interface ApiPosition {
  no?: number | undefined;
  of?: number | undefined;
}

/**
 * One picture: the bytes of the encoded image file and how it is stored. Pictures read from a
 * file hold a `Buffer`; pictures written may hold any `Uint8Array`.
 */
export interface ApiImage<Data extends Bytes = Buffer> {
  data: Data;
  picType: AudioImageType;
  mimeType?: string | undefined;
  description?: string | undefined;
}

/**
 * The tag record. Every field is optional: a field is absent when it is `undefined` (never
 * `null`); records read from a file simply lack the absent fields. Writing a record is a
 * patch: absent fields leave the stored items alone. A record read from a file can be written
 * back as it is.
 */
export interface ApiAudioTags<Data extends Bytes = Buffer> {
  title?: string | undefined;
  artists?: string[] | undefined;
  album?: string | undefined;
  year?: number | undefined;
  genre?: string | undefined;
  track?: ApiPosition | undefined;
  albumArtists?: string[] | undefined;
  comment?: string | undefined;
  disc?: ApiPosition | undefined;
  /** The front cover. */
  image?: ApiImage<Data> | undefined;
  /** Every picture, front covers first. */
  allImages?: ApiImage<Data>[] | undefined;
}

/** Reads the primary tag of the file at `path`; `{}` when it has none. */
export declare function readTags(path: string): Promise<ApiAudioTags>;
/** Reads the primary tag of the audio file held in `file`. */
export declare function readTagsFromBuffer(file: Bytes): Promise<ApiAudioTags>;
/** Merges `tags` into the primary tag of the file at `path`, in place. */
export declare function writeTags(path: string, tags: ApiAudioTags<Bytes>): Promise<void>;
/** Merges `tags` into the primary tag of `file`; resolves with the changed file. */
export declare function writeTagsToBuffer(file: Bytes, tags: ApiAudioTags<Bytes>): Promise<Buffer>;
/** Empties the primary tag of the file at `path`, in place. */
export declare function clearTags(path: string): Promise<void>;
/** Empties the primary tag of `file`; resolves with the changed file. */
export declare function clearTagsToBuffer(file: Bytes): Promise<Buffer>;
/** The bytes of the front cover of `file`, or `null` when it has none. */
export declare function readCoverImageFromBuffer(file: Bytes): Promise<Buffer | null>;
/** Makes `picture` the front cover of `file`; resolves with the changed file. */
export declare function writeCoverImageToBuffer(file: Bytes, picture: Bytes): Promise<Buffer>;
/** The bytes of the front cover of the file at `path`, or `null` when it has none. */
export declare function readCoverImageFromFile(path: string): Promise<Buffer | null>;
/** Makes `picture` the front cover of the file at `path`, replacing the file atomically. */
export declare function writeCoverImageToFile(path: string, picture: Bytes): Promise<void>;
