/*
 * User-space stand-in for the kernel calls the addrel module makes, and the
 * handles the tests drive it with: a virtual clock that runs the
 * high-resolution timers, a recorder of every GPIO call with its time and
 * level, switches that make user copies, allocations, GPIO claims and the
 * load steps fail, work items that run when the test says so, a printk log
 * and a list of misused kernel calls (sleeping in the timer, a line driven
 * without being claimed, memory freed under a queued timer, ...).
 *
 * This header is shared by the module's C build (through include/linux/) and
 * the C++ tests; the kernel-only parts live in include/kernel_api.h.
 */
#ifndef ADDREL_KERNEL_STANDIN_H
#define ADDREL_KERNEL_STANDIN_H

#include <errno.h>
#include <stddef.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

#define __user

/* ---- Kernel objects the module embeds or is handed ---- */

struct module;
struct inode {
	int unused;
};
struct file {
	void *private_data;
};

typedef unsigned int __poll_t;

struct wait_queue_head {
	int initialised;
	int wakeups; /* wake-ups since initialisation */
};
typedef struct wait_queue_head wait_queue_head_t;

/* What a poll call registered: the queue its caller would sleep on. */
struct poll_table_struct {
	wait_queue_head_t *queue;
	int registrations;
};
typedef struct poll_table_struct poll_table;

enum hrtimer_restart { HRTIMER_NORESTART, HRTIMER_RESTART };
struct hrtimer {
	enum hrtimer_restart (*function)(struct hrtimer *);
	long long expiresNs;
	int initialised;
	int queued;
	int running; /* inside its callback */
};

struct work_struct {
	void (*func)(struct work_struct *);
	int pending;
};

struct mutex {
	int initialised;
	int locked;
};

struct file_operations {
	struct module *owner;
	ssize_t (*read)(struct file *, char __user *, size_t, loff_t *);
	ssize_t (*write)(struct file *, const char __user *, size_t, loff_t *);
	__poll_t (*poll)(struct file *, struct poll_table_struct *);
	int (*open)(struct inode *, struct file *);
	int (*release)(struct inode *, struct file *);
};

struct cdev {
	struct module *owner;
	const struct file_operations *ops;
};

/* ---- Test handles ---- */

/* Forgets every registration, recording, failure switch and the clock. */
void standin_reset(void);

/* Virtual clock: advancing runs the due timer steps in expiry order. */
long long standin_now_ns(void);
void standin_advance_ns(long long ns);
/* Timer steps run this long after their expiry (0 by default). */
void standin_set_timer_latency_ns(long long latency);
int standin_queued_timers(void);

/* Work items run in process context when the test asks; returns how many. */
int standin_run_work(void);
int standin_pending_work(void);

enum StandinGpioCall {
	STANDIN_GPIO_REQUEST,
	STANDIN_GPIO_OUTPUT,
	STANDIN_GPIO_SET,
	STANDIN_GPIO_FREE
};
struct StandinGpioEvent {
	long long timeNs;
	enum StandinGpioCall call;
	int gpio;
	int level;   /* OUTPUT and SET */
	int inTimer; /* made from a timer step */
};
int standin_gpio_event_count(void);
struct StandinGpioEvent standin_gpio_event(int index);
int standin_gpio_claimed(int gpio);
const char *standin_gpio_label(int gpio); /* "" when not claimed */
int standin_gpio_level(int gpio);
/* Claims this line elsewhere, so that a request fails as busy. */
void standin_gpio_claim_elsewhere(int gpio);
void standin_gpio_fail_output(int gpio);

void standin_fail_user_copies(int fail);
void standin_fail_allocations(int fail);
int standin_live_allocations(void);

enum StandinLoadStep {
	STANDIN_LOAD_REGION,
	STANDIN_LOAD_CLASS,
	STANDIN_LOAD_DEVICE,
	STANDIN_LOAD_CDEV,
	STANDIN_LOAD_NO_FAILURE
};
/* The given load step fails with err (negative). */
void standin_fail_load_step(enum StandinLoadStep step, int err);

struct StandinRegistrations {
	int regions;  /* device-number regions held */
	int minors;   /* minors in the last region */
	int classes;
	int devices;
	int cdevs;
	const char *regionName;
	const char *className;
	const char *deviceName;
	int deviceMatchesRegion; /* device and cdev use the region's number */
	const struct file_operations *fops;
};
struct StandinRegistrations standin_registrations(void);

const char *standin_log(void);    /* everything printk wrote since reset */
const char *standin_faults(void); /* misused kernel calls, one per line */

/* The module's init and exit functions and its declared licence. */
int standin_module_init(void);
void standin_module_exit(void);
extern const char *standin_module_license;

#ifdef __cplusplus
}
#endif

#endif /* ADDREL_KERNEL_STANDIN_H */
