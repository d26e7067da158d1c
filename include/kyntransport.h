/*
 * kyntransport.h - the frames between the library and the card server on
 * POSIX systems (docs/transport.md has the whole picture).
 *
 * A device name is a Unix-domain stream socket in the user's runtime
 * directory. Both ends sit on one machine, so every field is a 32-bit word in
 * the machine's own byte order. Every frame is a header of two words, its type
 * and the length of the body that follows, and a reader checks the length
 * against the type's limit before it reads a byte of the body.
 *
 *   hello    (client, once, first)  magic, version, role
 *   welcome  (server, the answer)   magic, version, status, clock rate
 *   request  (client)               code, declared output length, input bytes
 *   reply    (server, one each)     code, success, error, output bytes
 *   pause    (client, owner)        milliseconds, to a server on the virtual clock
 *   resumed  (server, one each)     the same milliseconds, once the card's time moved on
 *
 * The version rule: the server serves a hello of its own version only and
 * answers any other with KYN_WELCOME_BAD_VERSION and its own version; a new
 * version is needed for every change to a frame's layout or meaning. A reply
 * carries at most the declared output length; its error word is an errno value
 * when success is 0. This header compiles as C11 and as C++.
 */
#ifndef KYNTRANSPORT_H
#define KYNTRANSPORT_H

#include <stdint.h>

#define KYN_WIRE_MAGIC 0x564E594Bu /* the bytes "KYNV" in little-endian order */
#define KYN_WIRE_VERSION 2u

/* Environment variable naming the runtime directory that holds the sockets. */
#define KYN_RUNTIME_DIR_VARIABLE "KYNVARLEX_RUNTIME_DIR"
/* A device name ending in this opens the card as an observer. */
#define KYN_OBSERVER_SUFFIX ":observe"

enum {
    KYN_FRAME_HELLO = 1,
    KYN_FRAME_WELCOME = 2,
    KYN_FRAME_REQUEST = 3,
    KYN_FRAME_REPLY = 4,
    KYN_FRAME_PAUSE = 5,  /* client: a pause of the owner on a virtual clock */
    KYN_FRAME_RESUMED = 6 /* server: the card's time has moved on by the pause */
};

enum {
    KYN_FRAME_HEADER_SIZE = 8,   /* type, body length */
    KYN_HELLO_BODY_SIZE = 12,    /* magic, version, role */
    KYN_WELCOME_BODY_SIZE = 16,  /* magic, version, status, clock rate */
    KYN_PAUSE_BODY_SIZE = 4,     /* milliseconds; a resumed frame echoes them */
    KYN_REQUEST_FIXED_SIZE = 8,  /* code, declared output length; the input follows */
    KYN_REPLY_FIXED_SIZE = 12,   /* code, success, error; the output follows */
    KYN_WIRE_MAX_INPUT = 500000, /* the largest input of any request (a bulk block) */
    KYN_WIRE_MAX_OUTPUT = 16384  /* the largest declared output (all shared memory) */
};

/* Roles of a hello. An observer may only read. */
enum { KYN_ROLE_OWNER = 0, KYN_ROLE_OBSERVER = 1 };

/* Status of a welcome. */
enum {
    KYN_WELCOME_ACCEPTED = 0,
    KYN_WELCOME_BUSY = 1,        /* another program holds the card */
    KYN_WELCOME_BAD_VERSION = 2, /* the hello's version is not the server's */
    KYN_WELCOME_BAD_ROLE = 3     /* the hello names no known role */
};

/* The clock rate of a welcome: how fast the card's time runs, in thousandths of real time.
 * KYN_CLOCK_VIRTUAL: the card's time moves only by the owner's pause frames. */
enum { KYN_CLOCK_VIRTUAL = 0, KYN_CLOCK_REAL = 1000 };

#endif /* KYNTRANSPORT_H */
