/*
 * addrel: sends the bus address-assignment telegram on a status line.
 *
 * The character device /dev/addrel takes a 4-byte command {gpio, b1, b2, gap},
 * claims the GPIO, drives it high and, 25 ms later, bit-bangs the telegram
 * A5 b1 A5 5A b2 5A on it with a high-resolution timer. poll reports the line
 * writable again once the telegram is over; read returns {state, byteIndex}.
 *
 * The same source builds for the board's 2.6.30 kernel and for current
 * kernels; the few interfaces that changed in between are guarded below.
 */
#include <linux/module.h>
#include <linux/init.h>
#include <linux/kernel.h>
#include <linux/version.h>
#include <linux/err.h>
#include <linux/fs.h>
#include <linux/cdev.h>
#include <linux/device.h>
#include <linux/slab.h>
#include <linux/sched.h>
#include <linux/wait.h>
#include <linux/poll.h>
#include <linux/uaccess.h>
#include <linux/hrtimer.h>
#include <linux/ktime.h>
#include <linux/gpio.h>
#include <linux/workqueue.h>
#include <linux/mutex.h>

#include "addrel_telegram.h"

#define QUIL_AA_NAME "addrel"
#define QUIL_AA_GPIO_LABEL "Quil addr assignment"

#if LINUX_VERSION_CODE >= KERNEL_VERSION(4, 16, 0)
typedef __poll_t quil_aa_poll_t;
#define QUIL_AA_READABLE EPOLLIN
#define QUIL_AA_WRITABLE EPOLLOUT
#else
typedef unsigned int quil_aa_poll_t;
#define QUIL_AA_READABLE POLLIN
#define QUIL_AA_WRITABLE POLLOUT
#endif

#if LINUX_VERSION_CODE >= KERNEL_VERSION(6, 4, 0)
#define quil_aa_class_create(name) class_create(name)
#else
#define quil_aa_class_create(name) class_create(THIS_MODULE, name)
#endif

/* Transfer state of one open file. */
struct QuilAddressAssignState {
	struct QuilTelegram tx; /* state, telegram bytes, indices, gap */
	int gpio;
	int gpioHeld;                  /* this file has the GPIO claimed */
	struct hrtimer timer;
	wait_queue_head_t waitQueue;
	struct work_struct gpioRelease; /* gives the GPIO back after the end */
	struct mutex writeLock;         /* one write at a time per file */
};

static dev_t Quil_aa_dev;
static struct class *pQuil_aa_class;
static struct cdev Quil_aa_chardev;

static void quil_aa_give_gpio_back(struct QuilAddressAssignState *s)
{
	if (s->gpioHeld) {
		gpio_free(s->gpio);
		s->gpioHeld = 0;
	}
}

/*
 * Giving a GPIO back may sleep, which the timer's interrupt context must not
 * do: the end step leaves the line high and hands the release to this work.
 */
static void quil_aa_gpio_release_work(struct work_struct *work)
{
	quil_aa_give_gpio_back(container_of(work, struct QuilAddressAssignState,
					    gpioRelease));
}

static enum hrtimer_restart quil_aassign_timer(struct hrtimer *timer)
{
	struct QuilAddressAssignState *s =
		container_of(timer, struct QuilAddressAssignState, timer);
	/* Read before the step: once idle, a write may reuse the state. */
	int gpio = s->gpio;
	int previous = s->tx.state;
	int level = 0;
	unsigned long delayNs = 0;

	switch (quil_aa_telegram_step(&s->tx, &level, &delayNs)) {
	case QUIL_AA_STEP_NEXT:
		gpio_set_value(gpio, level);
		/* From the previous expiry, so the bit grid does not drift. */
		hrtimer_forward_now(timer, ns_to_ktime(delayNs));
		return HRTIMER_RESTART;
	case QUIL_AA_STEP_FINISHED:
		gpio_set_value(gpio, level);
		schedule_work(&s->gpioRelease);
		wake_up_interruptible(&s->waitQueue);
		return HRTIMER_NORESTART;
	case QUIL_AA_STEP_INVALID:
		printk(KERN_ERR "aaDriver: invalid state %d\n", previous);
		schedule_work(&s->gpioRelease);
		wake_up_interruptible(&s->waitQueue);
		return HRTIMER_NORESTART;
	default:
		return HRTIMER_NORESTART;
	}
}

static int quil_aa_open(struct inode *inode, struct file *file)
{
	struct QuilAddressAssignState *s = kzalloc(sizeof(*s), GFP_KERNEL);

	if (!s) {
		printk(KERN_ERR "Quil address assignment : open kmalloc error\n");
		return -ENOMEM;
	}
	s->tx.state = QUIL_AA_IDLE;
#if LINUX_VERSION_CODE >= KERNEL_VERSION(6, 13, 0)
	hrtimer_setup(&s->timer, quil_aassign_timer, CLOCK_MONOTONIC,
		      HRTIMER_MODE_REL);
#else
	hrtimer_init(&s->timer, CLOCK_MONOTONIC, HRTIMER_MODE_REL);
	s->timer.function = quil_aassign_timer;
#endif
	init_waitqueue_head(&s->waitQueue);
	INIT_WORK(&s->gpioRelease, quil_aa_gpio_release_work);
	mutex_init(&s->writeLock);
	file->private_data = s;
	return 0;
}

/* Claims the status line and drives it high; -EBUSY when that fails. */
static int quil_aa_claim_gpio(struct QuilAddressAssignState *s)
{
	if (gpio_request(s->gpio, QUIL_AA_GPIO_LABEL) < 0)
		goto failed;
	s->gpioHeld = 1;
	if (gpio_direction_output(s->gpio, 1) < 0) {
		quil_aa_give_gpio_back(s);
		goto failed;
	}
	return 0;

failed:
	printk(KERN_ERR "Quil: could not obtain or init GPIO %d for status line\n",
	       s->gpio);
	return -EBUSY;
}

static ssize_t quil_aa_start(struct QuilAddressAssignState *s,
			     const char __user *buf, size_t count)
{
	unsigned char command[QUIL_AA_COMMAND_BYTES];
	int err;

	if (s->tx.state != QUIL_AA_IDLE)
		return -EBUSY;
	if (count < QUIL_AA_COMMAND_BYTES)
		return -EBADMSG;
	if (copy_from_user(command, buf, QUIL_AA_COMMAND_BYTES))
		return -EBADMSG;

	/* Let a just finished end step and its GPIO release complete. */
	hrtimer_cancel(&s->timer);
	flush_work(&s->gpioRelease);

	s->gpio = quil_aa_telegram_load(&s->tx, command);
	err = quil_aa_claim_gpio(s);
	if (err)
		return err;

	hrtimer_start(&s->timer, ns_to_ktime(QUIL_AA_START_DELAY_NS),
		      HRTIMER_MODE_REL);
	s->tx.state = QUIL_AA_START;
	return count;
}

static ssize_t quil_aa_write(struct file *file, const char __user *buf,
			     size_t count, loff_t *ppos)
{
	struct QuilAddressAssignState *s = file->private_data;
	ssize_t result;

	if (mutex_lock_interruptible(&s->writeLock))
		return -ERESTARTSYS;
	result = quil_aa_start(s, buf, count);
	mutex_unlock(&s->writeLock);
	return result;
}

static ssize_t quil_aa_read(struct file *file, char __user *buf, size_t count,
			    loff_t *ppos)
{
	struct QuilAddressAssignState *s = file->private_data;
	unsigned char answer[QUIL_AA_ANSWER_BYTES];

	if (count < QUIL_AA_ANSWER_BYTES)
		return -EBADMSG;
	quil_aa_telegram_answer(&s->tx, answer);
	if (copy_to_user(buf, answer, QUIL_AA_ANSWER_BYTES))
		return -EFAULT;
	return QUIL_AA_ANSWER_BYTES;
}

static quil_aa_poll_t quil_aa_poll(struct file *file, poll_table *wait)
{
	struct QuilAddressAssignState *s = file->private_data;

	poll_wait(file, &s->waitQueue, wait);
	if (s->tx.state != QUIL_AA_IDLE)
		return QUIL_AA_READABLE;
	return QUIL_AA_READABLE | QUIL_AA_WRITABLE;
}

static int quil_aa_release(struct inode *inode, struct file *file)
{
	struct QuilAddressAssignState *s = file->private_data;

	if (!s)
		return 0;
	/* Closed first, so a step running now schedules no further one. */
	s->tx.state = QUIL_AA_CLOSED;
	hrtimer_cancel(&s->timer);
	cancel_work_sync(&s->gpioRelease);
	quil_aa_give_gpio_back(s);
	file->private_data = NULL;
	kfree(s);
	return 0;
}

static const struct file_operations quil_aa_fops = {
	.owner = THIS_MODULE,
	.read = quil_aa_read,
	.write = quil_aa_write,
	.poll = quil_aa_poll,
	.open = quil_aa_open,
	.release = quil_aa_release,
};

static int __init quil_aa_init(void)
{
	struct device *node;
	int err;

	printk(KERN_INFO "Quil: %s\n", __func__);

	err = alloc_chrdev_region(&Quil_aa_dev, 0, 1, QUIL_AA_NAME);
	if (err < 0) {
		printk(KERN_ERR "Quil address allocation: cannot allocate a major device number(err = %d)\n",
		       err);
		return err;
	}

	pQuil_aa_class = quil_aa_class_create(QUIL_AA_NAME);
	if (IS_ERR(pQuil_aa_class)) {
		err = PTR_ERR(pQuil_aa_class);
		printk(KERN_ERR "Quil address allocation: cannot create device class (err = %d)\n",
		       err);
		goto undo_region;
	}
	node = device_create(pQuil_aa_class, NULL, Quil_aa_dev, NULL, QUIL_AA_NAME);
	if (IS_ERR(node)) {
		err = PTR_ERR(node);
		printk(KERN_ERR "Quil address allocation: cannot create device node (err = %d)\n",
		       err);
		goto undo_class;
	}

	cdev_init(&Quil_aa_chardev, &quil_aa_fops);
	Quil_aa_chardev.owner = THIS_MODULE;
	err = cdev_add(&Quil_aa_chardev, Quil_aa_dev, 1);
	if (err < 0) {
		printk(KERN_ERR "Quil address allocation: cannot add char driver (err = %d)\n",
		       err);
		goto undo_device;
	}
	return 0;

	/* A failed load leaves nothing registered behind. */
undo_device:
	device_destroy(pQuil_aa_class, Quil_aa_dev);
undo_class:
	class_destroy(pQuil_aa_class);
undo_region:
	unregister_chrdev_region(Quil_aa_dev, 1);
	return err;
}

static void __exit quil_aa_exit(void)
{
	printk(KERN_INFO "Quil: %s\n", __func__);
	device_destroy(pQuil_aa_class, Quil_aa_dev);
	class_destroy(pQuil_aa_class);
	cdev_del(&Quil_aa_chardev);
	unregister_chrdev_region(Quil_aa_dev, 1);
}

module_init(quil_aa_init);
module_exit(quil_aa_exit);

MODULE_LICENSE("GPL");
