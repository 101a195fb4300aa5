/*
 * The kernel interfaces the addrel module uses, as the user-space stand-in
 * offers them. Every include/linux/ header leads here. Where the 2.6.30 and
 * the current interfaces differ, LINUX_VERSION_CODE picks the form, so both
 * branches of the module can be compiled here.
 */
#ifndef ADDREL_KERNEL_API_H
#define ADDREL_KERNEL_API_H

#ifdef __cplusplus
#error "the kernel stand-in is for the module's C source; tests use kernel_standin.h"
#endif

#include <time.h> /* CLOCK_MONOTONIC */

#include "kernel_standin.h"
#include "linux/version.h"

/* ---- module, init, kernel ---- */

#define THIS_MODULE ((struct module *)0)
#define __init
#define __exit
/* Wraps the module's init function, which may be static, in an external function that tests can
   call. The repeated declaration at the end has no semicolon, so it takes the one written after
   module_init(fn) in the module. */
#define module_init(fn) \
	int standin_module_init(void) { return fn(); } int standin_module_init(void)
/* Built like module_init, with the trailing declaration again absorbing the module's semicolon. */
#define module_exit(fn) \
	void standin_module_exit(void) { fn(); } void standin_module_exit(void)
#define MODULE_LICENSE(licence) const char *standin_module_license = licence

/* Empty strings still concatenate with the format literal that follows, so the log holds the bare
   message without a level prefix. */
#define KERN_ERR ""
#define KERN_INFO ""
int printk(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

/* Steps back from a member to the structure holding it: a member at offset 40 found at address
   1040 gives 1000. The pointer must really point into such a structure, as nothing checks it. */
#define container_of(ptr, type, member) \
	((type *)((char *)(ptr) - offsetof(type, member)))

/* Kernel-internal code that the user-space errno headers do not supply. */
#define ERESTARTSYS 512

/* ---- err ---- */

#define MAX_ERRNO 4095
/* Carries a negative error code inside a pointer, so one return value can hold either an object or
   the reason for failure. */
static inline void *ERR_PTR(long error) { return (void *)error; }
static inline long PTR_ERR(const void *ptr) { return (long)ptr; }
static inline int IS_ERR(const void *ptr)
{
	/* Converted to unsigned, -4095 to -1 are the highest addresses, so one comparison finds them.
	   -22 counts as an error; NULL does not and needs its own check. */
	return (unsigned long)ptr >= (unsigned long)-MAX_ERRNO;
}

/* ---- allocation and user copies ---- */

typedef unsigned int gfp_t;
#define GFP_KERNEL ((gfp_t)0xd0)
void *kzalloc(size_t size, gfp_t flags);
void kfree(const void *ptr);
/* Both copies return the number of bytes not copied, so 0 means success and any other value is a
   failure, not a length. */
unsigned long copy_from_user(void *to, const void __user *from, unsigned long n);
unsigned long copy_to_user(void __user *to, const void *from, unsigned long n);

/* ---- device numbers, class, device, character device ---- */

#define MINORBITS 20
/* The major number sits above 20 minor bits: major 250 with minor 0 gives 262144000. */
#define MKDEV(ma, mi) (((dev_t)(ma) << MINORBITS) | (dev_t)(mi))
/* Only declared here, so the module can pass pointers around but not look inside; the bodies are
   in kernel_standin.c. */
struct class;
struct device;
int alloc_chrdev_region(dev_t *dev, unsigned baseminor, unsigned count,
			const char *name);
void unregister_chrdev_region(dev_t from, unsigned count);
struct class *standin_class_create(const char *name);
#if LINUX_VERSION_CODE >= KERNEL_VERSION(6, 4, 0)
#define class_create(name) standin_class_create(name)
#else
/* The older form takes the owning module first. It is evaluated and dropped, so both forms reach
   the same function. */
#define class_create(owner, name) ((void)(owner), standin_class_create(name))
#endif
void class_destroy(struct class *cls);
struct device *device_create(struct class *cls, struct device *parent,
			     dev_t devt, void *drvdata, const char *fmt, ...)
	__attribute__((format(printf, 5, 6)));
void device_destroy(struct class *cls, dev_t devt);
void cdev_init(struct cdev *cdev, const struct file_operations *fops);
int cdev_add(struct cdev *cdev, dev_t dev, unsigned count);
void cdev_del(struct cdev *cdev);

/* ---- wait queues and poll ---- */

#ifndef POLLIN
#define POLLIN 0x0001
#define POLLOUT 0x0004
#endif
#if LINUX_VERSION_CODE >= KERNEL_VERSION(4, 16, 0)
/* Newer kernels give poll masks a type of their own; the bit values stay those of POLLIN and
   POLLOUT. */
#define EPOLLIN ((__poll_t)POLLIN)
#define EPOLLOUT ((__poll_t)POLLOUT)
#endif
void init_waitqueue_head(wait_queue_head_t *queue);
void wake_up_interruptible(wait_queue_head_t *queue);
void poll_wait(struct file *file, wait_queue_head_t *queue, poll_table *table);

/* ---- high-resolution timers ---- */

#if LINUX_VERSION_CODE >= KERNEL_VERSION(4, 10, 0)
typedef long long ktime_t;
static inline ktime_t ns_to_ktime(unsigned long long ns) { return (ktime_t)ns; }
static inline long long ktime_to_ns(ktime_t kt) { return kt; }
#else
/* In this form a time is a union, so arithmetic or comparison on it does not compile. Module code
   that goes through the two conversion helpers builds in both forms. */
typedef union {
	long long tv64;
} ktime_t;
static inline ktime_t ns_to_ktime(unsigned long long ns)
{
	ktime_t kt;
	kt.tv64 = (long long)ns;
	return kt;
}
static inline long long ktime_to_ns(ktime_t kt) { return kt.tv64; }
#endif

enum hrtimer_mode { HRTIMER_MODE_ABS = 0, HRTIMER_MODE_REL = 1 };
void standin_hrtimer_init(struct hrtimer *timer, clockid_t clock,
			  enum hrtimer_mode mode);
int standin_hrtimer_start_ns(struct hrtimer *timer, long long ns,
			     enum hrtimer_mode mode);
unsigned long long standin_hrtimer_forward_now_ns(struct hrtimer *timer,
						  long long interval);
int hrtimer_cancel(struct hrtimer *timer);

#if LINUX_VERSION_CODE >= KERNEL_VERSION(6, 13, 0)
static inline void hrtimer_setup(struct hrtimer *timer,
				 enum hrtimer_restart (*function)(struct hrtimer *),
				 clockid_t clock, enum hrtimer_mode mode)
{
	/* Must come before the callback is stored, because it zeroes the whole timer. */
	standin_hrtimer_init(timer, clock, mode);
	timer->function = function;
}
#else
/* Leaves the callback empty. The caller has to set timer->function afterwards and before
   hrtimer_start, which otherwise records a fault and does not queue the timer. */
static inline void hrtimer_init(struct hrtimer *timer, clockid_t clock,
				enum hrtimer_mode mode)
{
	standin_hrtimer_init(timer, clock, mode);
}
#endif
static inline int hrtimer_start(struct hrtimer *timer, ktime_t tim,
				enum hrtimer_mode mode)
{
	return standin_hrtimer_start_ns(timer, ktime_to_ns(tim), mode);
}
static inline unsigned long long hrtimer_forward_now(struct hrtimer *timer,
						     ktime_t interval)
{
	return standin_hrtimer_forward_now_ns(timer, ktime_to_ns(interval));
}

/* ---- legacy GPIO calls ---- */

int gpio_request(unsigned gpio, const char *label);
void gpio_free(unsigned gpio);
int gpio_direction_output(unsigned gpio, int value);
void gpio_set_value(unsigned gpio, int value);

/* ---- work items ---- */

void standin_init_work(struct work_struct *work, void (*func)(struct work_struct *));
#define INIT_WORK(work, func) standin_init_work(work, func)
/* Returns 1 when the item was queued and 0 when it was already pending, in which case it still
   runs only once. */
int schedule_work(struct work_struct *work);
int flush_work(struct work_struct *work);
int cancel_work_sync(struct work_struct *work);

/* ---- mutexes ---- */

void standin_mutex_init(struct mutex *lock);
#define mutex_init(lock) standin_mutex_init(lock)
int mutex_lock_interruptible(struct mutex *lock);
void mutex_unlock(struct mutex *lock);

#endif /* ADDREL_KERNEL_API_H */
