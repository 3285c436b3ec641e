/*
 * What the patched Net-SNMP calls for its per-thread state, and the entry
 * points netprobe calls in it. The slots live in netprobe's thread store.
 */
#ifndef NETPROBE_THREAD_HOOKS_H
#define NETPROBE_THREAD_HOOKS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define NETPROBE_NO_SLOT (~(uint64_t)0)

/* A slot of `size` bytes; with an initial value, the value is written to the
 * loading thread's slot and registered for every thread's initialisation. */
uint64_t netprobe_thread_var(size_t size, const void *initial);
/* The calling thread's copy of a slot. */
void *netprobe_thread_address(uint64_t offset);

/* In the patched Net-SNMP: frees the calling thread's user-security users. */
void netprobe_usm_clear_thread_users(void);
/* In the patched Net-SNMP: the counted lock table. */
int snmp_res_init(void);
int snmp_res_destroy(void);
int netprobe_snmp_res_users(void);

#ifdef __cplusplus
}
#endif

#endif
