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

/** A position within a set: a track within its album, a disc within its set. */
export interface ApiPosition {
  no?: number;
  of?: number;
}

/** One picture: the bytes of the encoded image file and how it is stored. */
export interface ApiImage {
  data: Buffer;
  picType: AudioImageType;
  mimeType?: string;
  description?: string;
}

/**
 * The tag record. Every field is optional: a field is absent when it is `undefined` (never
 * `null`); records read from a file simply lack the absent fields. Writing a record is a
 * patch: absent fields leave the stored items alone.
 */
export interface ApiAudioTags {
  title?: string;
  artists?: string[];
  album?: string;
  year?: number;
  genre?: string;
  track?: ApiPosition;
  albumArtists?: string[];
  comment?: string;
  disc?: ApiPosition;
  image?: ApiImage;
  allImages?: ApiImage[];
}

/** Reads the primary tag of the file at `path`. */
export declare function readTags(path: string): Promise<ApiAudioTags>;
/** Reads the primary tag of the audio file held in `file`. */
export declare function readTagsFromBuffer(file: Buffer): Promise<ApiAudioTags>;
/** Merges `tags` into the primary tag of the file at `path`, in place. */
export declare function writeTags(path: string, tags: ApiAudioTags): Promise<void>;
/** Merges `tags` into the primary tag of `file`; resolves with the changed file. */
export declare function writeTagsToBuffer(file: Buffer, tags: ApiAudioTags): Promise<Buffer>;
/** Empties the primary tag of the file at `path`, in place. */
export declare function clearTags(path: string): Promise<void>;
/** Empties the primary tag of `file`; resolves with the changed file. */
export declare function clearTagsToBuffer(file: Buffer): Promise<Buffer>;
/** The bytes of the front cover of `file`, or `null` when it has none. */
export declare function readCoverImageFromBuffer(file: Buffer): Promise<Buffer | null>;
/** Makes `picture` the front cover of `file`; resolves with the changed file. */
export declare function writeCoverImageToBuffer(file: Buffer, picture: Buffer): Promise<Buffer>;
/** The bytes of the front cover of the file at `path`, or `null` when it has none. */
export declare function readCoverImageFromFile(path: string): Promise<Buffer | null>;
/** Makes `picture` the front cover of the file at `path`. */
export declare function writeCoverImageToFile(path: string, picture: Buffer): Promise<void>;
